// The colour conversions and imfilter called by name beside what a user would compare them with, in
// one run: rgb2gray, rgb2hsv and rgb2lab of a 3840-by-2160 RGB image beside numpy formulas with the
// same constants (and rgb2lab beside skimage.color.rgb2lab), and imfilter of a 2048-by-2048 image
// with 3-by-3 and 15-by-15 kernels in 'replicate' and 'symmetric' beside scipy.ndimage.correlate
// ('nearest' and 'mirror'). Both sides draw their own uniform data of the same shapes and layout
// (channel planes contiguous); the sides alternate per iteration. Each figure is per call; ratio is
// ours over theirs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../support/builtin_bench.hpp"
#include "../support/side_by_side_run.hpp"

namespace {

using namespace marvex_builtins;

constexpr const char* kPython = "/usr/bin/python3";

// On each "go", the work named by its argument, answering the seconds taken.
constexpr const char* kPythonLoop =
    "import sys, time\n"
    "import numpy as np\n"
    "job = sys.argv[1]\n"
    "rng = np.random.default_rng(0)\n"
    "if job.startswith('imfilter'):\n"
    "    import scipy.ndimage\n"
    "    _, size, mode = job.split(':')\n"
    "    img = np.asfortranarray(rng.uniform(-1, 1, (2048, 2048)))\n"
    "    k = rng.uniform(-1, 1, (int(size), int(size)))\n"
    "    m = {'replicate': 'nearest', 'symmetric': 'mirror'}[mode]\n"
    "    work = lambda: scipy.ndimage.correlate(img, k, mode=m)\n"
    "else:\n"
    "    x = np.asfortranarray(rng.uniform(0, 1, (2160, 3840, 3)))\n"
    "    r, g, b = x[:, :, 0], x[:, :, 1], x[:, :, 2]\n"
    "    def gray():\n"
    "        return (r * 0.2989 + g * 0.587) + b * 0.114\n"
    "    def hsv():\n"
    "        rr, gg, bb = np.clip(r, 0, 1), np.clip(g, 0, 1), np.clip(b, 0, 1)\n"
    "        mx = np.maximum(np.maximum(rr, gg), bb)\n"
    "        d = mx - np.minimum(np.minimum(rr, gg), bb)\n"
    "        dd = np.where(d == 0, 1, d)\n"
    "        h = np.where(mx == rr, np.mod((gg - bb) / dd, 6),\n"
    "                     np.where(mx == gg, (bb - rr) / dd + 2, (rr - gg) / dd + 4)) / 6\n"
    "        h = np.where(d == 0, 0, h)\n"
    "        s = np.where(mx == 0, 0, d / np.where(mx == 0, 1, mx))\n"
    "        return h, s, mx\n"
    "    def f(t):\n"
    "        return np.where(t > 0.008856451679035631, np.cbrt(t), (t * 903.2962962962963 + 16) / 116)\n"
    "    def lab():\n"
    "        c = np.clip(x, 0, 1)\n"
    "        lin = np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)\n"
    "        R, G, B = lin[:, :, 0], lin[:, :, 1], lin[:, :, 2]\n"
    "        X = ((0.4124564 * R + 0.3575761 * G) + 0.1804375 * B) / 0.95047\n"
    "        Y = (0.2126729 * R + 0.7151522 * G) + 0.072175 * B\n"
    "        Z = ((0.0193339 * R + 0.119192 * G) + 0.9503041 * B) / 1.08883\n"
    "        fx, fy, fz = f(X), f(Y), f(Z)\n"
    "        return fy * 116 - 16, (fx - fy) * 500, (fy - fz) * 200\n"
    "    def skimage_lab():\n"
    "        import skimage.color\n"
    "        return skimage.color.rgb2lab(x)\n"
    "    work = {'rgb2gray': gray, 'rgb2hsv': hsv, 'rgb2lab': lab, 'skimage': skimage_lab}[job]\n"
    "work()\n"
    "for line in sys.stdin:\n"
    "    t0 = time.perf_counter(); work(); print(time.perf_counter() - t0, flush=True)\n";

const Value& rgb_image() {
    static const Value v = qv_bench::uniform_tensor({2160, 3840, 3}, 0.0, 1.0, 1);
    return v;
}

const Value& filter_image() {
    static const Value v = qv_bench::uniform_tensor({2048, 2048}, -1.0, 1.0, 2);
    return v;
}

void run_case(benchmark::State& state, const std::string& python_work, const char* builtin, std::vector<Value> args,
              uint64_t elements) {
    qv_bench::PythonWorker python(kPython, kPythonLoop, python_work);
    qv_bench::run_beside_worker(state, python, [&] {
        auto r = marvex_runtime::call_builtin(builtin, args, 1);
        if (!r) state.SkipWithError(r.error().message.c_str());
    });
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * elements));
}

constexpr uint64_t kPixels = 3840ull * 2160;

void BM_Rgb2gray_Numpy(benchmark::State& s) { run_case(s, "rgb2gray", "rgb2gray", {rgb_image()}, kPixels); }
void BM_Rgb2hsv_Numpy(benchmark::State& s) { run_case(s, "rgb2hsv", "rgb2hsv", {rgb_image()}, kPixels); }
void BM_Rgb2lab_Numpy(benchmark::State& s) { run_case(s, "rgb2lab", "rgb2lab", {rgb_image()}, kPixels); }
void BM_Rgb2lab_Skimage(benchmark::State& s) { run_case(s, "skimage", "rgb2lab", {rgb_image()}, kPixels); }

void imfilter_case(benchmark::State& s, int size, const char* mode) {
    const Value kernel = qv_bench::uniform_tensor({uint64_t(size), uint64_t(size)}, -1.0, 1.0, 3);
    run_case(s, "imfilter:" + std::to_string(size) + ":" + mode, "imfilter",
             {filter_image(), kernel, Value(std::string(mode))}, 2048ull * 2048 * uint64_t(size * size));
}

void BM_Imfilter3_Replicate_Scipy(benchmark::State& s) { imfilter_case(s, 3, "replicate"); }
void BM_Imfilter3_Symmetric_Scipy(benchmark::State& s) { imfilter_case(s, 3, "symmetric"); }
void BM_Imfilter15_Replicate_Scipy(benchmark::State& s) { imfilter_case(s, 15, "replicate"); }
void BM_Imfilter15_Symmetric_Scipy(benchmark::State& s) { imfilter_case(s, 15, "symmetric"); }

#define IMAGE_OPS_CASE(fn, n) BENCHMARK(fn)->UseManualTime()->Iterations(n)->Unit(benchmark::kMillisecond)
IMAGE_OPS_CASE(BM_Rgb2gray_Numpy, 7);
IMAGE_OPS_CASE(BM_Rgb2hsv_Numpy, 5);
IMAGE_OPS_CASE(BM_Rgb2lab_Numpy, 5);
IMAGE_OPS_CASE(BM_Rgb2lab_Skimage, 3);
IMAGE_OPS_CASE(BM_Imfilter3_Replicate_Scipy, 7);
IMAGE_OPS_CASE(BM_Imfilter3_Symmetric_Scipy, 7);
IMAGE_OPS_CASE(BM_Imfilter15_Replicate_Scipy, 3);
IMAGE_OPS_CASE(BM_Imfilter15_Symmetric_Scipy, 3);

}  // namespace

BENCHMARK_MAIN();
