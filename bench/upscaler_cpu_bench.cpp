// Upscaling on the CPU: the three upscaler architectures (Real-CUGAN's x2
// UNet, Real-ESRGAN's RRDBNet x4, the compact x4 network) with generated
// weights, on one image each that fits one tile, side by side in one run:
//   engine  the engine's request (function 12 or 14) on its default device,
//           the CPU here: the pack read, the image decoded and the result
//           encoded as a user's request does;
//   runner  the runner alone on the decoded image;
//   torch   PyTorch's C++ API on the same padded input (upscaler_peers);
//   opencv  OpenCV's DNN module likewise (upscaler_peers).
// Every one is a process of its own on the same N processors (4 unless
// told), with N threads; rounds alternate the four. Printed per network:
// output megapixels per second, the FLOP rate as a share of oneDNN's sgemm
// rate on those processors, peak memory (and above an idle process of the
// same program), and the engine's speed against each peer. The FLOP count
// is that of direct convolutions: where a runtime takes a faster algorithm
// (Winograd's, ours on AVX2), its rate can pass the sgemm rate.
//
//   upscaler_cpu_bench [--threads N] [--rounds N] [--runs N] [--work DIR] [cugan|rrdb|compact...]
//
// --work keeps the packs and images in DIR, so that one child can be run
// again by hand (under perf, say):
//   upscaler_cpu_bench --child engine|runner NETWORK DIR RUNS THREADS
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/child_process.h"
#include "bench/random_values.h"
#include "bench/upscaler_bench_child.h"
#include "bench/upscaler_model_files.h"
#include "engine/quo_quorix.h"
#include "engine/quorix_engine.h"
#include "engine/engine_components.h"
#include "host/util/text_encoding.h"
#include "modelpack/model_pack_reader.h"
#include "nn/cpu/sgemm.h"
#include "nn/net.h"
#include "nn/vulkan/gpu.h"
#include "superres/realcugan/real_cugan.h"
#include "superres/realesrgan/real_esrgan.h"

namespace {

namespace fs = std::filesystem;
using zenko::bench::UpscalerNet;

// The image side of each network: one tile of the CPU runners (400 for
// Real-CUGAN, 200 for Real-ESRGAN).
int imageSide(const std::string& name) { return name == "cugan" ? 256 : name == "rrdb" ? 128 : 192; }

// The engine's model name for the network's Real-ESRGAN entry.
const char16_t* modelName(const std::string& name) {
  return name == "compact" ? u"realesr-animevideov3" : u"realesrgan-x4plus";
}

// ---- the children of our runtime ----

int runEngine(const UpscalerNet& net, const std::string& name, const fs::path& work, int runs, int threads) {
  zenko::QuoQuorix engine(zenko::engineComponents());
  engine.setThreads(threads);
  const std::u16string pack = zenko::utf8ToWide((work / (name + ".pack")).c_str());
  const std::u16string in = zenko::utf8ToWide((work / (name + ".png")).c_str());
  if (!engine.init(net.esrgan_blobs ? zenko::kRealEsrganPack : zenko::kRealCuganPack, pack.c_str(), u"")) return 1;
  int done = 0;
  const int rc = zenko::bench::timedRuns(runs, [&] {
    const fs::path out = work / (name + "-out-" + std::to_string(getpid()) + "-" + std::to_string(done++) + ".png");
    const std::u16string outPath = zenko::utf8ToWide(out.c_str());
    const int code = net.esrgan_blobs ? engine.runRealEsrgan(in.c_str(), net.scale, modelName(name), outPath.c_str())
                                      : engine.runRealCugan(in.c_str(), net.scale, false, outPath.c_str());
    std::error_code ec;
    fs::remove(out, ec);
    return code == 100;
  });
  nn::destroy_gpu_instance();
  return rc;
}

template <typename Runner>
int timeRunner(Runner& runner, const cv::Mat& image, int scale, int runs) {
  cv::Mat in = image.clone(), result(image.rows * scale, image.cols * scale, CV_8UC3);
  const nn::Mat src(in.cols, in.rows, in.data, 3u, 3);
  return zenko::bench::timedRuns(runs, [&] {
    nn::Mat out(result.cols, result.rows, result.data, 3u, 3);
    return runner.process(src, out) == 0;
  });
}

int runRunner(const UpscalerNet& net, const std::string& name, const fs::path& work, int runs, int threads) {
  zenko::ModelPackReader reader;
  const cv::Mat image = cv::imread((work / (name + ".png")).string(), cv::IMREAD_COLOR);
  if (image.empty() || !reader.open(work / (name + ".pack"))) return 1;
  if (net.esrgan_blobs) {
    zenko::RealEsrgan runner(-1, false, threads);
    if (runner.load(reader, 34) != 0) return 1;
    runner.scale = net.scale;
    runner.tilesize = 200;
    runner.prepadding = net.prepadding;
    return timeRunner(runner, image, net.scale, runs);
  }
  zenko::RealCugan runner(-1, false, threads);
  if (runner.load(reader, 22) != 0) return 1;
  runner.noise = 0;
  runner.scale = net.scale;
  runner.tilesize = 400;
  runner.prepadding = net.prepadding;
  runner.syncgap = 3;
  return timeRunner(runner, image, net.scale, runs);
}

// oneDNN's sgemm on n x n matrices: the best GFLOP/s of a few runs.
int runSgemm(int threads) {
  constexpr int n = 2048;
  const std::vector<float> a = zenko::bench::random_values(static_cast<size_t>(n) * n, 1);
  const std::vector<float> b = zenko::bench::random_values(static_cast<size_t>(n) * n, 2);
  std::vector<float> c(static_cast<size_t>(n) * n);
  nn::Option opt;
  opt.num_threads = threads;
  double best = 0;
  for (int i = 0; i < 6; ++i) {
    const auto start = std::chrono::steady_clock::now();
    nn::cpu::sgemm(false, false, n, n, n, a.data(), n, b.data(), n, c.data(), n, false, opt);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (i > 0) best = std::max(best, 2.0 * n * n * n / s / 1e9);
  }
  zenko::bench::printFigures(best);
  return 0;
}

// The largest difference between our network's output for the image and
// each peer's (written by its last run); the same network gives float noise.
void checkPeers(const UpscalerNet& net, const fs::path& image, int threads) {
  const zenko::tools::NetWriter writer = zenko::bench::ourNetwork(net);
  nn::Net ours;
  ours.opt.num_threads = threads;
  const cv::Mat blob = zenko::bench::paddedInput(cv::imread(image.string(), cv::IMREAD_COLOR), net.prepadding);
  nn::Mat in(blob.size[3], blob.size[2], 3), out;
  std::copy(blob.ptr<float>(), blob.ptr<float>() + blob.total(), static_cast<float*>(in.data));
  if (ours.load_param_mem(writer.param_text().c_str()) != 0 ||
      ours.load_model(writer.model_bytes().data(), writer.model_bytes().size()) == 0) {
    std::printf("  check: our network does not load\n");
    return;
  }
  nn::Extractor ex = ours.create_extractor();
  if (ex.input(net.input(), in) != 0 || ex.extract(net.output(), out) != 0) {
    std::printf("  check: our network does not run\n");
    return;
  }
  std::printf(
      "  check, largest difference from ours (output range %.2f to %.2f):",
      *std::min_element(static_cast<const float*>(out.data), static_cast<const float*>(out.data) + out.total()),
      *std::max_element(static_cast<const float*>(out.data), static_cast<const float*>(out.data) + out.total()));
  for (const char* peer : {"torch", "opencv"}) {
    std::vector<float> theirs(out.total());
    FILE* f = std::fopen((image.string() + "." + peer + ".f32").c_str(), "rb");
    const bool read = f && std::fread(theirs.data(), sizeof(float), theirs.size(), f) == theirs.size();
    if (f) std::fclose(f);
    double worst = read ? 0 : -1;
    for (int c = 0; read && c < out.c; ++c)
      for (int i = 0; i < out.w * out.h; ++i)
        worst = std::max(worst, std::abs(static_cast<double>(out.channel(c)[i]) -
                                         theirs[static_cast<size_t>(c) * out.w * out.h + i]));
    std::printf(" %s %s", peer, read ? std::to_string(worst).c_str() : "(no output)");
  }
  std::printf("\n");
}

// ---- the parent ----

struct Child {
  double figure = 0, peak_mb = 0;
  bool ok = false;
};

// Runs args as a process of its own, its standard error dropped, and reads
// its figures line (the child's own peak: this process is large by now).
Child measure(const std::vector<std::string>& args) {
  static const std::vector<std::string> env = zenko::bench::environment({}, {});
  const zenko::bench::ChildRun run = zenko::bench::run_child(args, env, true);
  Child child;
  const size_t at = run.out.find(zenko::bench::kFiguresTag);
  child.ok = run.ok && at != std::string::npos &&
             std::sscanf(run.out.c_str() + at + std::strlen(zenko::bench::kFiguresTag), "%lf %lf", &child.figure,
                         &child.peak_mb) == 2;
  return child;
}

// A photo-like image: smoothed noise.
cv::Mat testImage(int side) {
  cv::Mat noise(side, side, CV_8UC3);
  cv::RNG rng(7);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::Mat smooth;
  cv::GaussianBlur(noise, smooth, cv::Size(0, 0), 2.0);
  cv::normalize(smooth, smooth, 0, 255, cv::NORM_MINMAX);
  return smooth;
}

constexpr const char* kRuntimes[] = {"engine", "runner", "torch", "opencv"};

bool isPeer(const char* runtime) { return std::strcmp(runtime, "torch") == 0 || std::strcmp(runtime, "opencv") == 0; }

// One child's work (see "--child" above); its exit code.
int runChild(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[2], "idle") == 0) {
    zenko::bench::printFigures(0);
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[2], "sgemm") == 0) return runSgemm(std::atoi(argv[3]));
  UpscalerNet net;
  if (argc != 7 || !zenko::bench::networkNamed(argv[3], net)) return 2;
  const int runs = std::atoi(argv[5]), threads = std::atoi(argv[6]);
  if (std::strcmp(argv[2], "engine") == 0) return runEngine(net, argv[3], argv[4], runs, threads);
  if (std::strcmp(argv[2], "runner") == 0) return runRunner(net, argv[3], argv[4], runs, threads);
  return 2;
}

struct Options {
  int threads = 4, rounds = 2, runs = 2;
  std::vector<std::string> names;
  fs::path kept;  // --work
};

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
      o.threads = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--work") == 0 && i + 1 < argc)
      o.kept = fs::absolute(argv[++i]);
    else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      o.rounds = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      o.runs = std::max(1, std::atoi(argv[++i]));
    else
      o.names.push_back(argv[i]);
  }
  if (o.names.empty()) o.names = {"cugan", "rrdb", "compact"};
  return o;
}

// What every network's runs share: the programs, the work folder and the
// figures of the machine they are read against.
struct Bench {
  Options options;
  std::string self, peers;
  fs::path work;
  Child sgemm, ours_idle, peers_idle;
};

// Seconds and peak megabytes of each runtime's children.
struct Figures {
  std::map<std::string, std::vector<double>> seconds, peaks;
  bool ran(const char* runtime) const { return seconds.count(runtime) != 0; }
  // 0 when none of the runtime's children ran.
  double medianSeconds(const char* runtime) const {
    return ran(runtime) ? zenko::bench::median(seconds.at(runtime)) : 0;
  }
};

// The rounds of every runtime on network `name`; each failed child counted in `failures`.
Figures measureRounds(const Bench& b, const std::string& name, int& failures) {
  const std::string t = std::to_string(b.options.threads), r = std::to_string(b.options.runs);
  Figures f;
  for (int round = 0; round < b.options.rounds; ++round)
    for (const char* runtime : kRuntimes) {
      const Child c = isPeer(runtime) ? measure({b.peers, runtime, name, (b.work / (name + ".png")).string(), r, t})
                                      : measure({b.self, "--child", runtime, name, b.work.string(), r, t});
      if (!c.ok) {
        std::fprintf(stderr, "%s failed on %s\n", runtime, name.c_str());
        ++failures;
        continue;
      }
      f.seconds[runtime].push_back(c.figure);
      f.peaks[runtime].push_back(c.peak_mb);
    }
  return f;
}

// One line per runtime that ran: its medians and rates.
void printRates(const Bench& b, const Figures& f, double gflop, double out_mp) {
  std::printf("  %-8s %9s %9s %9s %10s %9s %11s\n", "", "s/image", "out MP/s", "GFLOP/s", "of sgemm", "peak MB",
              "above idle");
  for (const char* runtime : kRuntimes) {
    if (!f.ran(runtime)) continue;
    const double s = f.medianSeconds(runtime), peak = zenko::bench::median(f.peaks.at(runtime));
    std::printf("  %-8s %9.3f %9.3f %9.1f %9.1f%% %9.0f %11.0f\n", runtime, s, out_mp / s, gflop / s,
                100 * gflop / s / b.sgemm.figure, peak,
                peak - (isPeer(runtime) ? b.peers_idle.peak_mb : b.ours_idle.peak_mb));
  }
}

// Network `name`'s inputs written, its rounds measured and printed. 0, or
// the exit code to end with.
int benchNetwork(const Bench& b, const std::string& name, int& failures) {
  UpscalerNet net;
  if (!zenko::bench::networkNamed(name, net)) {
    std::fprintf(stderr, "no network %s\n", name.c_str());
    return 2;
  }
  const int side = imageSide(name);
  if (!cv::imwrite((b.work / (name + ".png")).string(), testImage(side)) ||
      !zenko::bench::writeUpscalerPack(b.work / (name + ".pack"), net)) {
    std::fprintf(stderr, "cannot write the inputs of %s\n", name.c_str());
    return 1;
  }
  const int padded = side + 2 * net.prepadding;
  const double gflop = zenko::bench::networkFlops(net, padded) / 1e9;
  const double out_mp = static_cast<double>(side) * net.scale * side * net.scale / 1e6;
  const Figures f = measureRounds(b, name, failures);
  std::printf("\n%s: %d x %d -> %d x %d (padded input %d), %.1f GFLOP\n", net.name.c_str(), side, side,
              side * net.scale, side * net.scale, padded, gflop);
  printRates(b, f, gflop, out_mp);
  checkPeers(net, b.work / (name + ".png"), b.options.threads);
  const double engine = f.medianSeconds("engine");
  for (const char* peer : {"torch", "opencv"})
    if (engine > 0 && f.ran(peer)) std::printf("  engine speed / %s: %.2fx\n", peer, f.medianSeconds(peer) / engine);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path self = fs::canonical("/proc/self/exe");
  if (argc >= 2 && std::strcmp(argv[1], "--child") == 0) return runChild(argc, argv);

  Bench b;
  b.options = parseOptions(argc, argv);
  const Options& o = b.options;
  zenko::bench::confine_to(o.threads);
  b.work =
      o.kept.empty() ? fs::temp_directory_path() / ("zenko-upscaler-cpu-bench-" + std::to_string(getpid())) : o.kept;
  fs::create_directories(b.work);
  b.self = self.string();
  b.peers = (self.parent_path() / "upscaler_peers").string();

  b.sgemm = measure({b.self, "--child", "sgemm", std::to_string(o.threads)});
  b.ours_idle = measure({b.self, "--child", "idle"});
  b.peers_idle = measure({b.peers, "idle"});
  std::printf("%d processor(s) and threads, %d round(s) of 1 warm-up + %d run(s) each, medians\n", o.threads, o.rounds,
              o.runs);
  std::printf("oneDNN sgemm 2048^3: %.1f GFLOP/s; idle processes: ours %.0f MB, peers %.0f MB\n", b.sgemm.figure,
              b.ours_idle.peak_mb, b.peers_idle.peak_mb);

  int failures = 0;
  for (const std::string& name : o.names)
    if (const int code = benchNetwork(b, name, failures); code != 0) return code;
  std::error_code ec;
  if (o.kept.empty()) fs::remove_all(b.work, ec);
  return failures == 0 ? 0 : 1;
}
