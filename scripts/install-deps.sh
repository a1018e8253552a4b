#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12. Idempotent: only missing packages are fetched.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # toolchain
  g++ cmake ninja-build ccache pkg-config git mold
  clang libclang-rt-14-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # figure export to PNG, and decoding it in the plot tests
  libpng-dev python3-pil
  # the image codec layer of imread and imshow: JPEG (TurboJPEG headers, libjpeg-turbo scanlines), GIF, TIFF,
  # WebP, OpenEXR, QOI, and stb_image for TGA, Radiance HDR and BMP
  libturbojpeg0-dev libjpeg62-turbo-dev libgif-dev libtiff-dev libwebp-dev libopenexr-dev libqoi-dev libstb-dev
  # the GPU plot renderer: Vulkan with Mesa's CPU driver (lavapipe), shaders compiled and validated at build
  # time, and the validation layer of the GPU tests
  mesa-vulkan-drivers libvulkan-dev glslc spirv-tools vulkan-validationlayers
  # shared libraries
  nlohmann-json3-dev libspdlog-dev libfmt-dev libasio-dev
  # course records store
  libsqlite3-dev
  # answer judging and the Marvex text builtins: full Unicode case mappings and character properties
  libicu-dev
  # zip archives (course packages, wheels) and compressed MAT-file variables; zstd and unzip build and read test
  # packages and the import benchmark
  zlib1g-dev libbz2-dev liblzma-dev libzstd-dev zstd unzip
  # HTTP with TLS (LLM service, catalog, downloads), SHA-256; curl for the download benchmark
  libcurl4-openssl-dev libssl-dev curl
  # code execution: the code guard's regular expressions; Python and C behind the stand-in tools
  libpcre2-dev python3 python3-venv python3-numpy tcc
  # the unary builtin benchmark sets gamma beside scipy.special.gamma; the MAT-file tests exchange files with scipy.io
  python3-scipy
  # the Fourier transforms of the Marvex builtins
  libfftw3-dev
  # the dense linear algebra of the Marvex builtins (LAPACK through LAPACKE on OpenBLAS)
  liblapacke-dev libopenblas-dev
  # front-end end-to-end tests: headless Chromium, and CJK glyphs for the Chinese interface texts
  chromium fonts-noto-cjk
  # test media of the front end's end-to-end tests (VP8/WebM video, PNG slides, WAV narration)
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # the desktop window (GTK 3 + WebKitGTK 4.1; Mesa's drivers are only recommended by WebKit, yet required),
  # the compressed embedded front end, and the window test under a virtual X server
  libgtk-3-dev libwebkit2gtk-4.1-dev libgl1-mesa-dri libbrotli-dev brotli xvfb xauth
  # end-to-end tests of the real window: a window manager for its controls, WebKitGTK's WebDriver, and
  # screenshots of the virtual screen (xwd, converted to PNG), and typing into native dialogs
  openbox webkit2gtk-driver x11-apps xdotool
)

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" != "0" ]; then sudo="sudo"; fi
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Front-end packages, when the front end is present (the build needs Node.js 20.19 or later).
if [ -f frontend/package-lock.json ]; then
  if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)' 2>/dev/null; then
    echo "the front end needs Node.js 20.19 or later (found: $(node --version 2>/dev/null || echo none))" >&2
    exit 1
  fi
  stamp=frontend/node_modules/.install-stamp
  if [ ! -f "$stamp" ] || [ frontend/package-lock.json -nt "$stamp" ]; then
    (cd frontend && npm ci --no-audit --no-fund)
    touch "$stamp"
  fi
fi
