"""PSNR and SSIM of image pairs by scikit-image, to check the C++ scores.

full_reference_skimage.py PAIR...
Each PAIR is a file of: int32 rows, int32 cols, then the two images, each
rows x cols x 3 bytes. Prints one line per pair: the mean of the three
channels' PSNR, then the SSIM over the channels (Gaussian weights, sigma
1.5, population covariance).
"""
import sys

import numpy as np
from skimage.metrics import peak_signal_noise_ratio, structural_similarity

for name in sys.argv[1:]:
    data = np.fromfile(name, dtype=np.uint8)
    rows, cols = np.frombuffer(data[:8].tobytes(), dtype="<i4")
    size = rows * cols * 3
    a = data[8:8 + size].reshape(rows, cols, 3)
    b = data[8 + size:8 + 2 * size].reshape(rows, cols, 3)
    psnr = np.mean([peak_signal_noise_ratio(a[..., c], b[..., c], data_range=255) for c in range(3)])
    ssim = structural_similarity(a, b, channel_axis=2, data_range=255, gaussian_weights=True, sigma=1.5,
                                 use_sample_covariance=False)
    print(repr(float(psnr)), repr(float(ssim)))
