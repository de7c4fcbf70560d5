"""NIQE written afresh with numpy and scipy, to check the C++ scorer.

niqe_reference.py IN OUT
IN (little-endian): int32 rows, int32 cols, rows x cols grey bytes, then the
model: 36 float64 means and 36 x 36 float64 covariances (row-major).
OUT: float64 block features (blocks row by row, 36 each), then the score.
Even sizes only: the halving is then the mean of each 2 x 2 square.
"""
import sys

import numpy as np
from scipy.special import gamma

PATCH = 64
SHAPES = 0.2 + 0.001 * np.arange(9801)
RATIOS = gamma(2 / SHAPES) ** 2 / (gamma(1 / SHAPES) * gamma(3 / SHAPES))


def window():
    y, x = np.mgrid[-3:4, -3:4]
    w = np.exp(-(x * x + y * y) / (2 * (7 / 6) ** 2))
    return w / w.sum()


def weighted(image):
    w = window()
    padded = np.pad(image, 3, mode="edge")
    rows, cols = image.shape
    out = np.zeros_like(image)
    for u in range(7):
        for v in range(7):
            out += w[u, v] * padded[u:u + rows, v:v + cols]
    return out


def fit(values):
    v = values.ravel()
    left, right = v[v < 0], v[v > 0]
    left_std = np.sqrt(np.sum(left ** 2) / max(left.size, 1))
    right_std = np.sqrt(np.sum(right ** 2) / max(right.size, 1))
    with np.errstate(divide="ignore", invalid="ignore"):
        g = left_std / right_std
        r_hat = np.mean(np.abs(v)) ** 2 / np.mean(v ** 2)
        r_norm = r_hat * (g ** 3 + 1) * (g + 1) / (g ** 2 + 1) ** 2
    k = 0 if np.isnan(r_norm) else int(np.argmin((RATIOS - r_norm) ** 2))
    alpha = SHAPES[k]
    scale = np.sqrt(gamma(1 / alpha) / gamma(3 / alpha))
    return alpha, left_std * scale, right_std * scale


def block_features(block):
    alpha, bl, br = fit(block)
    out = [alpha, (bl + br) / 2]
    for dy, dx in ((0, 1), (1, 0), (1, 1), (1, -1)):
        # The neighbour copy: element (i, j) moved to (i + dy, j + dx), wrapping.
        alpha, bl, br = fit(block * np.roll(block, (dy, dx), axis=(0, 1)))
        out += [alpha, gamma(2 / alpha) / gamma(1 / alpha) * (br - bl), bl, br]
    return out


def features(grey):
    image = grey.astype(np.float64)
    rows, cols = image.shape
    block_rows, block_cols = rows // PATCH, cols // PATCH
    feats = [[] for _ in range(block_rows * block_cols)]
    for k in range(2):
        b = PATCH >> k
        mu = weighted(image)
        sigma = np.sqrt(np.abs(weighted(image * image) - mu * mu))
        z = (image - mu) / (sigma + 1)
        for r in range(block_rows):
            for q in range(block_cols):
                feats[r * block_cols + q] += block_features(z[r * b:(r + 1) * b, q * b:(q + 1) * b])
        image = (image[0::2, 0::2] + image[0::2, 1::2] + image[1::2, 0::2] + image[1::2, 1::2]) / 4
    return np.array(feats)


def main():
    data = open(sys.argv[1], "rb").read()
    rows, cols = np.frombuffer(data, "<i4", 2)
    grey = np.frombuffer(data, np.uint8, rows * cols, 8).reshape(rows, cols)
    model = np.frombuffer(data, "<f8", 36 + 36 * 36, 8 + rows * cols)
    mean, cov = model[:36], model[36:].reshape(36, 36)
    f = features(grey)
    d = f.mean(axis=0) - mean
    pooled = (np.cov(f, rowvar=False) + cov) / 2
    score = np.sqrt(d @ np.linalg.pinv(pooled) @ d)
    with open(sys.argv[2], "wb") as out:
        out.write(f.astype("<f8").tobytes())
        out.write(np.array([score], "<f8").tobytes())


main()
