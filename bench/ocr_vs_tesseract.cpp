// Our OCR against Tesseract on the same pages, both ways a user meets them:
//
// - warm: the OCR service (zenkoserv's OCR mode over its pipe, function 2 on
//   a shared-memory image) reads each page once to settle, then `--repeat`
//   times (10) measured; Tesseract reads a list of the page in one process,
//   once and 1 + `--repeat` times, and the difference is its warm time.
// - cold: one whole process per page, start to exit: zenkoserv's console OCR
//   (`--imagePath`) against `tesseract page stdout`. Wall, CPU, peak memory.
//
//   ocr_vs_tesseract [--threads N] [--runs N] [--repeat N] [--service PATH]
//                    [--tesseract-pages DIR] [--keep DIR]
//
// Pages: Tesseract's phototest.tif and eurotext.tif from DIR (with their
// .txt transcripts; bench/tesseract_pages.sh fetches them from Debian's
// source package) and six pages rendered here in Debian's TrueType fonts at
// several sizes and widths. Our models: the PP-OCRv4 detector and recogniser
// and the v2 angle classifier from ../shared/models. Both programs are
// confined to the first N processors this process may use (4 unless told),
// each with OpenMP threads that sleep when idle. --service measures another
// build of zenkoserv (an older one, for before and after); --keep leaves the
// models and pages in DIR. Every figure is the median of --runs rounds (3).
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/freetype.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "host/util/file_util.h"
#include "host/util/text_encoding.h"
#include "tools/parent_pipe.h"
#include "tools/service_client.h"
#include "tools/share_memory_write.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kShared = fs::path(ZENKO_SOURCE_DIR) / ".." / "shared" / "models";

struct Options {
  int threads = 4, runs = 3, repeat = 10;
  fs::path service = ZENKO_SERVICE_PATH;
  fs::path tesseractPages;
  fs::path keep;
};

struct Page {
  std::string name;
  fs::path file;
  std::string truth;  // the page's text, lines separated by "\n"
};

// ---- the model folder, as the README's first steps make it ----

bool prepareModels(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  for (const char* file : {"det.param", "det.bin", "rec.param", "rec.bin", "keys.txt"})
    if (!fs::copy_file(kShared / "ppocrv4" / file, dir / file, fs::copy_options::overwrite_existing, ec)) return false;
  std::optional<std::string> cls = zenko::readWholeFile(kShared / "paddleocr" / "cls-sim-op.param");
  if (!cls) return false;
  // The classifier's output blob "out" (a whole word at a line's end) is the engine's "output".
  for (size_t at = 0; (at = cls->find(" out\n", at)) != std::string::npos; at += 8) cls->replace(at, 5, " output\n");
  return zenko::writeWholeFile(dir / "cls.param", cls->data(), cls->size()) == 0 &&
         fs::copy_file(kShared / "paddleocr" / "cls-sim-op.bin", dir / "cls.bin", fs::copy_options::overwrite_existing,
                       ec);
}

// ---- rendered pages ----

const char* const kProse =
    "It was late in the afternoon when the letters finally arrived at the small office on the corner of the "
    "market square. The clerk, who had waited for them since the morning, counted forty-two envelopes, "
    "sorted them by district and wrote the total in a ledger that was older than the building itself. "
    "Nobody could remember who had started the ledger, but every page carried the same careful columns: "
    "the date, the number of letters, the weight of the bag and the name of the carrier. On rainy days the "
    "ink ran a little, and on the hottest days of summer the pages curled at the edges. In 1987 the office "
    "received a new scale, accurate to 5 grams, and the entries became longer. The clerk liked numbers; "
    "they were honest, he said, because a number could not pretend to be anything else. Years later, when "
    "the office closed, the ledger went to the town library, where it still sits on a shelf near the "
    "window, between a history of the railway and a book of local recipes for bread, soup and plum cake.";

struct PageStyle {
  const char* name;
  const char* font;
  int pixels, width, height;
};

const PageStyle kStyles[] = {
    {"dejavu-sans-18", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 18, 800, 1000},
    {"dejavu-serif-24", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", 24, 1200, 900},
    {"dejavu-mono-16", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 16, 1000, 1300},
    {"liberation-sans-32", "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", 32, 1600, 1100},
    {"liberation-serif-20", "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf", 20, 1700, 1200},
    {"dejavu-condensed-28", "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf", 28, 2000, 1400},
};

// The prose set in `style`, as many lines as fit, each as wide as fits in
// the margins; the lines read are returned in `truth`.
std::optional<cv::Mat> renderPage(const PageStyle& style, std::string& truth) {
  cv::Ptr<cv::freetype::FreeType2> font = cv::freetype::createFreeType2();
  try {
    font->loadFontData(style.font, 0);
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
  cv::Mat page(style.height, style.width, CV_8UC3, cv::Scalar::all(255));
  const int margin = style.width / 12, pitch = style.pixels * 2;
  std::istringstream words(std::string(kProse) + " " + kProse);
  std::string word, line;
  truth.clear();
  int baseline = 0;
  for (int y = margin + style.pixels; y + margin < style.height;) {
    if (!(words >> word)) break;
    const std::string longer = line.empty() ? word : line + " " + word;
    if (font->getTextSize(longer, style.pixels, -1, &baseline).width <= style.width - 2 * margin) {
      line = longer;
      continue;
    }
    font->putText(page, line, {margin, y}, style.pixels, cv::Scalar::all(0), -1, cv::LINE_AA, true);
    truth += line + "\n";
    line = word;
    y += pitch;
  }
  return page;
}

// ---- one child process, measured ----

struct Run {
  double wallMs = 0, cpuMs = 0, peakMb = 0;
  std::string out;
  bool ok = false;
};

std::vector<std::string> environment(const std::vector<std::string>& add) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name != "OMP_WAIT_POLICY" && name != "GOMP_SPINCOUNT" && name != "OMP_THREAD_LIMIT" && name != "XDG_DATA_HOME")
      env.push_back(entry);
  }
  env.push_back("OMP_WAIT_POLICY=passive");
  env.insert(env.end(), add.begin(), add.end());
  return env;
}

// Starts `args`; its standard output goes to `outFd` (or is read into the
// result by measure()), its standard error to /dev/null.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int outFd, int closeFd) {
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  if (closeFd >= 0) posix_spawn_file_actions_addclose(&actions, closeFd);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

Run measure(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  Run run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = spawn(args, env, out[1], out[0]);
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return {};
  }
  char buf[65536];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) run.out.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.cpuMs =
      (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  run.peakMb = usage.ru_maxrss / 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// CPU time of a running process, all its threads, in milliseconds.
double processCpuMs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const size_t end = text.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double processPeakMb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

// ---- what was read, against what is on the page ----

std::u32string codePoints(const std::string& utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? c : c & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + static_cast<size_t>(k) < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    out.push_back(cp);
    i += static_cast<size_t>(length);
  }
  return out;
}

// Words of the text joined by single spaces.
std::u32string words(const std::string& text) {
  std::istringstream in(text);
  std::string all, word;
  while (in >> word) all += (all.empty() ? "" : " ") + word;
  return codePoints(all);
}

// Edit distance of the words read to the words on the page, per character.
double errorRate(const std::string& read, const std::string& truth) {
  const std::u32string a = words(read), b = words(truth);
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return b.empty() ? 0 : static_cast<double>(row[b.size()]) / static_cast<double>(b.size());
}

// The text of an OCR reply's lines ({"code", "data": [{"box", "text"}]}), top to bottom.
std::string textOfReply(const json& content) {
  std::vector<std::pair<int, std::string>> lines;
  if (!content.is_object() || !content.contains("data") || !content["data"].is_array()) return {};
  for (const json& line : content["data"]) {
    int top = 0;
    for (const json& corner : line["box"]) top += corner[1].get<int>();
    lines.emplace_back(top, line["text"].get<std::string>());
  }
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text;
  for (const auto& [top, line] : lines) text += line + "\n";
  return text;
}

// ---- the service, warm ----

struct WarmFigures {
  double wallMs = 0, cpuMs = 0, firstMs = 0;
  std::string text;
};

class Service {
 public:
  Service(const Options& options, const fs::path& models) {
    const std::string tag = std::to_string(getpid());
    parentName_ = "ocrbench-p-" + tag;
    pipeName_ = "ocrbench-s-" + tag;
    if (!parent_.start(parentName_)) return;
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_ = spawn({options.service.string(), "--models", models.string(), "--GPU", "-1", "--parentserv", parentName_,
                  "--clientserv", pipeName_},
                 environment({}), quiet, -1);
    close(quiet);
    if (pid_ < 0 || !parent_.waitMessage(0, 60000) || !client_.connect(pipeName_, 60000)) pid_ = -1;
  }
  ~Service() {
    if (pid_ < 0) return;
    client_.request(3);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  bool ok() const { return pid_ >= 0; }
  double peakMb() const { return processPeakMb(pid_); }

  std::optional<WarmFigures> read(const cv::Mat& rgb, int repeat) {
    const std::string id = "ocrbench-" + std::to_string(getpid());
    zenko::ShareMemoryDll::ShareMemoryWrite block(id);
    if (!block.write(rgb.data, rgb.total() * rgb.elemSize())) return std::nullopt;
    const json data = {{"cvtype", CV_8UC3},
                       {"width", rgb.cols},
                       {"height", rgb.rows},
                       {"step", static_cast<int>(rgb.step)},
                       {"shareid", id}};
    WarmFigures figures;
    std::vector<double> walls;
    double cpu = 0;
    for (int i = 0; i <= repeat; ++i) {
      const double cpuBefore = processCpuMs(pid_);
      const auto start = std::chrono::steady_clock::now();
      const std::optional<json> reply = client_.request(2, data, 120000);
      const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (!reply || !reply->is_object() || (*reply)["code"] == -1) return std::nullopt;
      if (i == 0) {
        figures.firstMs = wall;
        figures.text = textOfReply((*reply)["content"]);
        continue;
      }
      walls.push_back(wall);
      cpu += processCpuMs(pid_) - cpuBefore;
    }
    block.remove();
    figures.wallMs = median(walls);
    figures.cpuMs = cpu / repeat;
    return figures;
  }

 private:
  zenko::tools::ParentPipe parent_;
  zenko::tools::ServiceClient client_;
  std::string parentName_, pipeName_;
  pid_t pid_ = -1;
};

// Tesseract's warm time per page: a list of the page 1 + repeat times
// against a list of it once, in one process each.
std::optional<std::pair<double, double>> tesseractWarm(const fs::path& work, const Page& page, int repeat) {
  const auto listOf = [&](int times) {
    const fs::path list = work / ("list-" + std::to_string(times) + ".txt");
    std::ofstream out(list);
    for (int i = 0; i < times; ++i) out << page.file.string() << "\n";
    return list;
  };
  const Run once = measure({"tesseract", listOf(1).string(), "stdout"}, environment({}));
  const Run many = measure({"tesseract", listOf(1 + repeat).string(), "stdout"}, environment({}));
  if (!once.ok || !many.ok) return std::nullopt;
  return std::make_pair((many.wallMs - once.wallMs) / repeat, (many.cpuMs - once.cpuMs) / repeat);
}

// ---- the rounds ----

struct PageFigures {
  std::vector<double> warm[2][2], cold[2][3];  // [ours, tesseract][wall, cpu(, peak)]
  std::vector<double> firstMs, ourError, tessError;
};

void printPage(const Page& page, const PageFigures& f) {
  const auto m = [](const std::vector<double>& v) { return median(v); };
  std::printf("\n%s\n", page.name.c_str());
  std::printf(
      "  warm   ours %7.0f ms %7.0f ms cpu   tesseract %7.0f ms %7.0f ms cpu   ratio %5.2fx wall %5.2fx cpu"
      "   (our first read %.0f ms)\n",
      m(f.warm[0][0]), m(f.warm[0][1]), m(f.warm[1][0]), m(f.warm[1][1]), m(f.warm[0][0]) / m(f.warm[1][0]),
      m(f.warm[0][1]) / m(f.warm[1][1]), m(f.firstMs));
  std::printf(
      "  cold   ours %7.0f ms %7.0f ms cpu %6.1f MB   tesseract %7.0f ms %7.0f ms cpu %6.1f MB   "
      "ratio %5.2fx wall %5.2fx cpu %5.2fx peak\n",
      m(f.cold[0][0]), m(f.cold[0][1]), m(f.cold[0][2]), m(f.cold[1][0]), m(f.cold[1][1]), m(f.cold[1][2]),
      m(f.cold[0][0]) / m(f.cold[1][0]), m(f.cold[0][1]) / m(f.cold[1][1]), m(f.cold[0][2]) / m(f.cold[1][2]));
  std::printf("  character error rate: ours %.2f %%, tesseract %.2f %%\n", 100 * m(f.ourError), 100 * m(f.tessError));
}

// First n processors of those this process may use.
void confineTo(int n) {
  cpu_set_t allowed, chosen;
  CPU_ZERO(&chosen);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &chosen), ++taken;
  sched_setaffinity(0, sizeof chosen, &chosen);
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    if (a == "--threads")
      o.threads = std::max(1, std::atoi(v));
    else if (a == "--runs")
      o.runs = std::max(1, std::atoi(v));
    else if (a == "--repeat")
      o.repeat = std::max(1, std::atoi(v));
    else if (a == "--service")
      o.service = fs::absolute(v);
    else if (a == "--tesseract-pages")
      o.tesseractPages = fs::absolute(v);
    else if (a == "--keep")
      o.keep = fs::absolute(v);
    else
      return false;
  }
  return true;
}

// Tesseract's own pages found in --tesseract-pages, then the pages rendered
// here into `work`.
std::vector<Page> collectPages(const Options& options, const fs::path& work) {
  std::vector<Page> pages;
  for (const char* name : {"phototest", "eurotext"}) {
    const fs::path tif = options.tesseractPages / (std::string(name) + ".tif");
    const std::optional<std::string> truth =
        zenko::readWholeFile(options.tesseractPages / (std::string(name) + ".txt"));
    if (options.tesseractPages.empty() || !fs::exists(tif) || !truth) {
      std::printf("%s: not found (give --tesseract-pages DIR; bench/tesseract_pages.sh fetches them)\n", name);
      continue;
    }
    pages.push_back({name, tif, *truth});
  }
  for (const PageStyle& style : kStyles) {
    Page page{style.name, work / (std::string(style.name) + ".png"), {}};
    const std::optional<cv::Mat> image = renderPage(style, page.truth);
    if (!image || !cv::imwrite(page.file.string(), *image)) {
      std::printf("%s: cannot render (font %s)\n", style.name, style.font);
      continue;
    }
    pages.push_back(page);
  }
  return pages;
}

// Cold: each page in a fresh process of each program. The failed pages.
int coldRound(const Options& options, const fs::path& work, const std::vector<Page>& pages,
              std::vector<PageFigures>& figures) {
  const std::vector<std::string> coldEnv = environment({"XDG_DATA_HOME=" + (work / "data").string()});
  int failures = 0;
  for (size_t p = 0; p < pages.size(); ++p) {
    const Run ours = measure({options.service.string(), "--models", (work / "models").string(), "--GPU", "-1",
                              "--imagePath", pages[p].file.string()},
                             coldEnv);
    const Run tess = measure({"tesseract", pages[p].file.string(), "stdout"}, environment({}));
    const size_t at = ours.out.find("{\"code\"");
    if (!ours.ok || !tess.ok || at == std::string::npos) {
      std::fprintf(stderr, "%s: a cold run failed (ours %d, tesseract %d)\n", pages[p].name.c_str(), ours.ok, tess.ok);
      ++failures;
      continue;
    }
    const Run* runs[2] = {&ours, &tess};
    for (int k = 0; k < 2; ++k) {
      figures[p].cold[k][0].push_back(runs[k]->wallMs);
      figures[p].cold[k][1].push_back(runs[k]->cpuMs);
      figures[p].cold[k][2].push_back(runs[k]->peakMb);
    }
    figures[p].tessError.push_back(errorRate(tess.out, pages[p].truth));
  }
  return failures;
}

// Warm: one service for every page. The failed pages, or nothing when the
// service did not start; the service's peak joins `servicePeak`.
std::optional<int> warmRound(const Options& options, const fs::path& work, const std::vector<Page>& pages,
                             std::vector<PageFigures>& figures, std::vector<double>& servicePeak) {
  Service service(options, work / "models");
  if (!service.ok()) return std::nullopt;
  int failures = 0;
  for (size_t p = 0; p < pages.size(); ++p) {
    const cv::Mat bgr = cv::imread(pages[p].file.string(), cv::IMREAD_COLOR);
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);  // image files reach the engine in R, G, B order
    const std::optional<WarmFigures> ours = service.read(rgb, options.repeat);
    const std::optional<std::pair<double, double>> tess = tesseractWarm(work, pages[p], options.repeat);
    if (!ours || !tess) {
      std::fprintf(stderr, "%s: a warm run failed\n", pages[p].name.c_str());
      ++failures;
      continue;
    }
    figures[p].warm[0][0].push_back(ours->wallMs);
    figures[p].warm[0][1].push_back(ours->cpuMs);
    figures[p].warm[1][0].push_back(tess->first);
    figures[p].warm[1][1].push_back(tess->second);
    figures[p].firstMs.push_back(ours->firstMs);
    figures[p].ourError.push_back(errorRate(ours->text, pages[p].truth));
  }
  servicePeak.push_back(service.peakMb());
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: ocr_vs_tesseract [--threads N] [--runs N] [--repeat N] [--service PATH] "
                 "[--tesseract-pages DIR] [--keep DIR]\n");
    return 2;
  }
  const fs::path work = options.keep.empty()
                            ? fs::temp_directory_path() / ("zenko-ocr-vs-tesseract-" + std::to_string(getpid()))
                            : options.keep;
  if (!prepareModels(work / "models")) {
    std::fprintf(stderr, "cannot prepare the models from %s\n", kShared.c_str());
    return 1;
  }
  // The console reads images only with the test switch on.
  fs::create_directories(work / "data" / "zenko");
  std::ofstream(work / "data" / "zenko" / "config.ini") << "[quoocr]\ntest=1\n";

  const std::vector<Page> pages = collectPages(options, work);
  confineTo(options.threads);
  std::printf("%s\n%d processor(s), %d round(s), %d warm reads a page, medians\n", options.service.c_str(),
              options.threads, options.runs, options.repeat);

  std::vector<PageFigures> figures(pages.size());
  std::vector<double> servicePeak;
  int failures = 0;
  for (int round = 0; round < options.runs; ++round) {
    failures += coldRound(options, work, pages, figures);
    const std::optional<int> warmFailures = warmRound(options, work, pages, figures, servicePeak);
    if (!warmFailures) {
      std::fprintf(stderr, "the service did not start\n");
      return 1;
    }
    failures += *warmFailures;
  }
  for (size_t p = 0; p < pages.size(); ++p) printPage(pages[p], figures[p]);
  std::printf("\nservice peak after every page: %.1f MB\n", median(servicePeak));
  if (options.keep.empty()) {
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  return failures == 0 ? 0 : 1;
}
