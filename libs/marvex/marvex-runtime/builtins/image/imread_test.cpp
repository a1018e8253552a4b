// imread by name: outputs and their arrays, every format from a path, argument and source errors,
// file URLs, and web sources served by a loopback server.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "common/http/testing/server.hpp"
#include "marvex/marvex-image-codec/pillow_test_support.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/io/http/transport.hpp"
#include "marvex/marvex-runtime/call_test_support.hpp"

namespace marvex_runtime::builtins::image {
namespace {

using namespace marvex_runtime::testing;
using marvex_image_codec::testing::read_file;
using marvex_image_codec::testing::run_pillow;
using marvex_image_codec::testing::TempFolder;
using marvex_image_codec::testing::write_file;

// Returns a reference into v, so it is good only while v lives. A value of another kind records a
// non-fatal failure and yields a shared empty tensor, so shape and dtype checks can go on without
// a null dereference.
const Tensor& tensor_of(const Value& v) {
    static const Tensor none;
    const Tensor* t = v.get_if<Tensor>();
    EXPECT_NE(t, nullptr) << v.fmt_debug();
    return t ? *t : none;
}
// A temporary Value picks this overload, so a call on an unnamed result does not compile; callers
// keep the result in a variable first.
const Tensor& tensor_of(const Value&& v) = delete;  // the tensor would go with it

// Copies the elements in storage order and as double, so the expected lists in the tests are
// written column by column whatever the dtype is.
std::vector<double> data_of(const Tensor& t) { return {t.data.begin(), t.data.end()}; }

// Unpacks a result that was asked for with an explicit output count. A failed call or a value that
// is not an output list is recorded as a test failure and gives an empty vector, so callers assert
// the size before they index.
std::vector<Value> outputs_of(const BuiltinResult& r) {
    if (!r) {
        ADD_FAILURE() << r.error().message;
        return {};
    }
    const auto* list = r->get_if<OutputList>();
    EXPECT_NE(list, nullptr) << r->fmt_debug();
    return list ? list->values : std::vector<Value>{};
}

// An output with nothing to report is a 0-by-0 double array; it still takes its place in the list,
// so later outputs keep their positions.
void expect_empty_placeholder(const Value& v) {
    const Tensor& t = tensor_of(v);
    EXPECT_EQ(t.shape, (Shape{0, 0}));
    EXPECT_EQ(t.dtype, NumericDType::F64);
}

// The sample pictures are written once for the whole suite and shared by its tests. A test that
// needs other pictures under the same names must use its own folder, since overwriting one here
// would change what later tests read.
class Imread : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new TempFolder();
        // The arrays are given row by row, while the tests expect them column by column. Sample
        // names that the script does not save itself, such as a.gif or rgb.exr, come from
        // write_samples. A failed script ends the set-up through the assertion.
        ASSERT_TRUE(run_pillow(folder->path(), R"(
Image.fromarray(np.array([[1, 2, 3], [4, 5, 6]], dtype=np.uint8), 'L').save(d + '/grey.png')
rgba = np.zeros((2, 2, 4), dtype=np.uint8)
rgba[:, :, 0] = [[10, 20], [30, 40]]
rgba[:, :, 1] = 100
rgba[:, :, 2] = [[0, 255], [1, 2]]
rgba[:, :, 3] = [[255, 0], [7, 8]]
Image.fromarray(rgba, 'RGBA').save(d + '/rgba.png')
Image.fromarray(rgba[:, :, :3], 'RGB').save(d + '/rgb.png')
Image.fromarray(np.array([[65535, 0]], dtype=np.uint16), 'I;16').save(d + '/wide.png')
Image.fromarray(np.array([[9]], dtype=np.uint8), 'L').save(d + '/one.png')
Image.fromarray(rgba[:, :, :3], 'RGB').save(d + '/a.jpg')
open(d + '/notes.txt', 'w').write('not an image')
image_samples.write_samples(d)
)"));
    }
    static void TearDownTestSuite() {
        delete folder;
        // Cleared so that a repeated run of the suite in one process never sees the deleted
        // folder.
        folder = nullptr;
    }
    static std::string path(std::string_view name) { return (*folder / name).string(); }
    // Static because the suite set-up runs before any fixture object exists.
    static TempFolder* folder;
};

TempFolder* Imread::folder = nullptr;

// Uses tiny pictures whose samples can be checked by hand, one for each combination of channels
// and sample type.
TEST_F(Imread, ArraysAreColumnMajorWithChannelsLast) {
    auto grey = call("imread", {str(path("grey.png"))});
    ASSERT_TRUE(grey) << grey.error().message;
    const Tensor& g = tensor_of(*grey);
    EXPECT_EQ(g.shape, (Shape{2, 3}));
    EXPECT_EQ(g.dtype, NumericDType::U8);
    // The rows 1 2 3 and 4 5 6 are read down the columns: 1 4, then 2 5, then 3 6.
    EXPECT_EQ(data_of(g), (std::vector<double>{1, 4, 2, 5, 3, 6}));

    // The path goes in as a character vector here and as a string above, so both text kinds are
    // covered. With three outputs requested, the colour comes first and the alpha last.
    const auto out = outputs_of(call("imread", {chars(path("rgba.png"))}, 3));
    ASSERT_EQ(out.size(), 3u);
    const Tensor& image = tensor_of(out[0]);
    EXPECT_EQ(image.shape, (Shape{2, 2, 3}));
    EXPECT_EQ(image.dtype, NumericDType::U8);
    // One full plane follows another. Red, with rows 10 20 and 30 40, gives 10 30 20 40; green is
    // 100 throughout; blue, with rows 0 255 and 1 2, gives 0 1 255 2. The top right pixel has
    // alpha 0 and still keeps its 20, 100 and 255, so colour is not multiplied by alpha.
    EXPECT_EQ(data_of(image), (std::vector<double>{10, 30, 20, 40, 100, 100, 100, 100, 0, 1, 255, 2}));
    expect_empty_placeholder(out[1]);
    const Tensor& alpha = tensor_of(out[2]);
    EXPECT_EQ(alpha.shape, (Shape{2, 2}));
    EXPECT_EQ(alpha.dtype, NumericDType::U8);
    // The alpha rows 255 0 and 7 8, again read down the columns.
    EXPECT_EQ(data_of(alpha), (std::vector<double>{255, 7, 0, 8}));

    // Without alpha, both further outputs are placeholders.
    const auto rgb = outputs_of(call("imread", {str(path("rgb.png"))}, 3));
    ASSERT_EQ(rgb.size(), 3u);
    expect_empty_placeholder(rgb[1]);
    expect_empty_placeholder(rgb[2]);

    auto wide = call("imread", {str(path("wide.png"))});
    ASSERT_TRUE(wide);
    // Sixteen-bit samples keep their width and value; scaling to eight bits would turn 65535 into
    // 255.
    EXPECT_EQ(tensor_of(*wide).dtype, NumericDType::U16);
    EXPECT_EQ(data_of(tensor_of(*wide)), (std::vector<double>{65535, 0}));

    // One pixel stays an array.
    auto one = call("imread", {str(path("one.png"))});
    ASSERT_TRUE(one);
    EXPECT_EQ(tensor_of(*one).shape, (Shape{1, 1}));

    // Float samples pass through as single, NaN and values above 1 included.
    auto exr = call("imread", {str(path("rgb.exr"))});
    ASSERT_TRUE(exr);
    EXPECT_EQ(tensor_of(*exr).dtype, NumericDType::F32);
    EXPECT_EQ(tensor_of(*exr).shape, (Shape{3, 4, 3}));
    EXPECT_TRUE(std::isnan(tensor_of(*exr).data[0]));
}

// Wide and tall images: every element at its column-major place, across the column strips of the copy.
TEST_F(Imread, LargeImagesKeepEverySample) {
    // A folder of its own, because the fixture's folder already holds another wide.png.
    TempFolder d;
    // The fixed seed makes the pixels the same on each run. Beside each picture the script dumps
    // the array's own bytes, row by row with the channels interleaved, so the check needs no
    // second decoder.
    ASSERT_TRUE(run_pillow(d.path(), R"(
rng = np.random.default_rng(2)
for name, shape in [('wide', (3, 150, 3)), ('tall', (70000, 2, 3))]:
    a = rng.integers(0, 256, shape, dtype=np.uint8)
    Image.fromarray(a).save(d + '/' + name + '.png')
    open(d + '/' + name + '.raw', 'wb').write(a.tobytes())
)"));
    // One picture has many columns of 3 rows, the other 2 columns of 70000 rows, so both a long
    // walk across columns and a long walk down one are covered.
    for (const char* name : {"wide", "tall"}) {
        auto r = call("imread", {str((d / (std::string(name) + ".png")).string())});
        ASSERT_TRUE(r) << r.error().message;
        const Tensor& t = tensor_of(*r);
        const auto raw = read_file(d / (std::string(name) + ".raw"));
        const std::size_t h = t.shape[0], w = t.shape[1];
        // The loops below index raw without a bounds check, so a size mismatch has to stop the
        // test here.
        ASSERT_EQ(raw.size(), h * w * 3);
        // Mismatches are counted and reported once, since an expectation for each sample could
        // print hundreds of thousands of lines.
        std::size_t wrong = 0;
        // Compares two layouts of the same sample. In the wide picture, h = 3 and w = 150, so y =
        // 2, x = 1, c = 0 is element 2 + 1 * 3 = 5 of the tensor and byte (2 * 150 + 1) * 3 = 903
        // of the dump.
        for (std::size_t c = 0; c < 3; ++c)
            for (std::size_t x = 0; x < w; ++x)
                for (std::size_t y = 0; y < h; ++y) wrong += t.data[y + x * h + c * h * w] != raw[(y * w + x) * 3 + c];
        EXPECT_EQ(wrong, 0u) << name;
    }
}

// An explicit output count gives an output list, even for zero or one output; the calls without a
// count elsewhere return the bare array.
TEST_F(Imread, OutputCounts) {
    auto none = call("imread", {str(path("rgba.png"))}, 0);
    ASSERT_TRUE(none);
    // Asserted first because the next line dereferences the pointer.
    ASSERT_NE(none->get_if<OutputList>(), nullptr);
    EXPECT_TRUE(none->get_if<OutputList>()->values.empty());
    EXPECT_EQ(outputs_of(call("imread", {str(path("rgba.png"))}, 1)).size(), 1u);
    const auto two = outputs_of(call("imread", {str(path("rgba.png"))}, 2));
    ASSERT_EQ(two.size(), 2u);
    // The picture has alpha, yet the second output stays a placeholder: alpha is reported only as
    // the third.
    expect_empty_placeholder(two[1]);
    // Four outputs fail only once the image has been read and decoded.
    EXPECT_EQ(failure_of(call("imread", {str(path("rgba.png"))}, 4)),
              (Failure{"imread: too many output arguments", "Marvex:imread:TooManyOutputs"}));
    // The same excess count on an absent file reports the read error, which shows that the count
    // is judged after the read.
    EXPECT_EQ(failure_of(call("imread", {str(path("missing.png"))}, 4)).identifier, "Marvex:imread:FileReadError");
}

// One picture and what reading it must give. A null hint means the call has the path as its only
// argument; shape is text that dims_of turns into dimensions.
struct FormatRow {
    const char* file;
    const char* hint;
    const char* shape;
    NumericDType dtype;
};

TEST_F(Imread, EveryFormatFromAPath) {
    using D = NumericDType;
    // Colour pictures give three channels even when the file has alpha, as rgba.webp does, because
    // only one output is taken. The last rows show how a hint is normalised: blanks around it,
    // leading dots and letter case do not matter, and jpe is accepted for a JPEG file.
    const FormatRow rows[] = {
        {"a.jpg", nullptr, "[2 2 3]", D::U8},    {"a.gif", nullptr, "[6 5 3]", D::U8},   {"rgba.webp", nullptr, "[5 7 3]", D::U8},
        {"a.pbm", nullptr, "[3 11]", D::U8},     {"a.pam", "pam", "[5 7 3]", D::U8},     {"wide.pgm", nullptr, "[4 6]", D::U16},
        {"rgb.tif", nullptr, "[5 7 3]", D::U8},  {"grey16.tif", "tif", "[4 6]", D::U16}, {"rgb.tga", "tga", "[5 7 3]", D::U8},
        {"dxt5.dds", nullptr, "[8 8 3]", D::U8}, {"rgb.bmp", nullptr, "[5 7 3]", D::U8}, {"bmp.ico", nullptr, "[16 16 3]", D::U8},
        {"a.hdr", "hdr", "[3 5 3]", D::F32},     {"rgba.exr", "exr", "[3 4 3]", D::F32}, {"a.ff", "ff", "[3 4 3]", D::U16},
        {"rgba.qoi", "qoi", "[5 7 3]", D::U8},   {"rgb.png", " .PNG", "[2 2 3]", D::U8}, {"rgb.png", "..png", "[2 2 3]", D::U8},
        {"a.jpg", "jpe", "[2 2 3]", D::U8},
    };
    for (const FormatRow& row : rows) {
        std::vector<Value> args{str(path(row.file))};
        // The argument is left out when there is no hint. An empty text would not do instead,
        // since a blank hint is an error of its own.
        if (row.hint) args.push_back(chars(row.hint));
        auto r = call("imread", std::move(args));
        // Stops at the first row that fails, because the result is dereferenced just below.
        ASSERT_TRUE(r) << row.file << ": " << r.error().message;
        EXPECT_EQ(tensor_of(*r).shape, dims_of(row.shape)) << row.file;
        EXPECT_EQ(tensor_of(*r).dtype, row.dtype) << row.file;
    }
    // The farbfeld samples, column-major with the alpha split off.
    const auto raw = read_file(*folder / "a.ff.raw");
    const auto out = outputs_of(call("imread", {str(path("a.ff"))}, 3));
    ASSERT_EQ(out.size(), 3u);
    // Reads one 16-bit sample from the row-major dump, which has 4 pixels to a row and 4 channels
    // to a pixel. Row 2, column 1, channel 2 starts at byte ((2 * 4 + 1) * 4 + 2) * 2 = 76. The
    // copy through memcpy avoids reading a wider type through a byte pointer.
    auto sample = [&](std::size_t y, std::size_t x, std::size_t c) {
        std::uint16_t v = 0;
        std::memcpy(&v, raw.data() + ((y * 4 + x) * 4 + c) * 2, 2);
        return static_cast<double>(v);
    };
    // The picture is 3 by 4, so a column is 3 elements and a plane 12: row 2, column 1, channel 2
    // is element 2 + 3 + 24 = 29.
    EXPECT_EQ(tensor_of(out[0]).data[2 + 1 * 3 + 2 * 12], sample(2, 1, 2));
    // Alpha is a single plane of its own, so channel 3 of row 1, column 3 is element 1 + 9 = 10.
    EXPECT_EQ(tensor_of(out[2]).data[1 + 3 * 3], sample(1, 3, 3));
}

// In these cases the bytes can be read but not turned into a picture, so the identifier must be
// the decode error and not the read error.
TEST_F(Imread, DecodeFailures) {
    const std::string decode = "Marvex:imread:DecodeError";
    EXPECT_EQ(failure_of(call("imread", {str(path("notes.txt"))})),
              (Failure{"imread: decode error: unable to decode image: The image format could not be determined", decode}));
    // The hint picks the decoder whatever the file holds.
    EXPECT_EQ(failure_of(call("imread", {str(path("rgb.png")), str("jpg")})).identifier, decode);
    // Without a hint this file is not recognised, although its name ends in tga; the format table
    // reads the same file by giving the hint.
    EXPECT_EQ(failure_of(call("imread", {str(path("rgb.tga"))})).identifier, decode);
    EXPECT_EQ(failure_of(call("imread", {str(path("a.avif"))})).identifier, decode);
    // The avif hint gets past the check for unsupported formats, and the failure then comes from
    // decoding.
    EXPECT_EQ(failure_of(call("imread", {str(path("a.avif")), str("avif")})).identifier, decode);
    for (const char* name : {"rgb.png", "a.jpg"}) {
        auto bytes = read_file(*folder / name);
        // Three quarters of the file keeps its leading signature, so the format can still be
        // recognised and the loss shows up while decoding.
        bytes.resize(bytes.size() * 3 / 4);
        // The shortened copy gets a new name, so the shared sample stays whole for the other
        // tests.
        const auto cut = *folder / (std::string("cut-") + name);
        write_file(cut, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        const Failure f = failure_of(call("imread", {str(cut.string())}));
        EXPECT_EQ(f.identifier, decode) << name;
        EXPECT_TRUE(f.message.starts_with("imread: decode error: unable to decode image: ")) << f.message;
    }
}

TEST_F(Imread, ArgumentAndSourceErrors) {
    // Each row holds a label, the argument text, the expected message and the identifier. The rows
    // also fix the order of checks: a bad or empty filename is reported even when there are three
    // arguments, and a bad hint is reported without any read error for a.png. In the UTF-8 row the
    // offset is 6 because /tmp/a takes bytes 0 to 5.
    const FailureRow rows[] = {
        {"no argument", "", "expected at least 1 args, got 0", nullptr},
        {"cell filename", "{'a.png'}", "imread: invalid argument: filename must be a string scalar or character vector",
         "Marvex:imread:InvalidArgument"},
        {"no-row char", "char(zeros(0, 3))", "imread: invalid argument: filename must be a string scalar or character vector",
         "Marvex:imread:InvalidArgument"},
        {"empty string", "\"\"", "imread: invalid filename: filename must not be empty", "Marvex:imread:InvalidFilename"},
        {"three arguments", "'a.png', 'png', 'x'", "imread: too many input arguments", "Marvex:imread:TooManyInputs"},
        {"three, bad filename", "{1}, 'png', 'x'", "imread: invalid argument: filename must be a string scalar or character vector",
         "Marvex:imread:InvalidArgument"},
        {"three, empty filename", "'', 'png', 'x'", "imread: invalid filename: filename must not be empty", "Marvex:imread:InvalidFilename"},
        {"hint not text", "'a.png', {1}", "imread: invalid argument: format must be a string scalar or character vector",
         "Marvex:imread:InvalidArgument"},
        {"blank hint", "'a.png', '   '", "imread: invalid format hint: format hint must not be empty", "Marvex:imread:InvalidFormat"},
        {"dots hint", "'a.png', '...'", "imread: invalid format hint: format hint must not be empty", "Marvex:imread:InvalidFormat"},
        {"media type", "'a.png', 'image/png'", "imread: unsupported image format: unsupported image format 'image/png'",
         "Marvex:imread:UnsupportedFormat"},
        {"unknown hint", "'a.png', ' .XYZ'", "imread: unsupported image format: unsupported image format 'xyz'",
         "Marvex:imread:UnsupportedFormat"},
        {"ftp", "'ftp://example.com/a.png'", "imread: unsupported URL scheme: unsupported URL scheme 'ftp'",
         "Marvex:imread:UnsupportedScheme"},
        {"word and colon", "'ab:c.png'", "imread: unsupported URL scheme: unsupported URL scheme 'ab'", "Marvex:imread:UnsupportedScheme"},
        {"data URL", "'data:image/png;base64,AAAA'", "imread: unsupported URL scheme: unsupported URL scheme 'data'",
         "Marvex:imread:UnsupportedScheme"},
        {"other host", "'file://example.com/a.png'", "imread: invalid file URL: file URL host 'example.com' is not local",
         "Marvex:imread:InvalidFileUrl"},
        {"short escape", "'file:///tmp/a%2'", "imread: invalid file URL: invalid percent escape in file URL", "Marvex:imread:InvalidFileUrl"},
        {"bad escape", "'file:///tmp/a%zz.png'", "imread: invalid file URL: invalid percent escape in file URL",
         "Marvex:imread:InvalidFileUrl"},
        {"not UTF-8", "'file:///tmp/a%FF.png'",
         "imread: invalid file URL: file URL path is not valid UTF-8: invalid UTF-8 sequence of 1 byte starting at offset 6",
         "Marvex:imread:InvalidFileUrl"},
        {"number names a file", "5", "imread: file read error: unable to read '5': No such file or directory (os error 2)",
         "Marvex:imread:FileReadError"},
    };
    expect_failures("imread", rows);
    // A Windows drive path is read under exactly its text; so is a name made of blanks.
    for (const char* name : {"C:\\no\\a.png", "C:/no/a.png", "   "}) {
        const Failure f = failure_of(call("imread", {chars(name)}));
        EXPECT_EQ(f.identifier, "Marvex:imread:FileReadError") << name;
        // Only the start of the message is compared, because the reason after it comes from the
        // system and can differ.
        EXPECT_TRUE(f.message.starts_with("imread: file read error: unable to read '" + std::string(name) + "': ")) << f.message;
    }
}

TEST_F(Imread, FileUrls) {
    TempFolder d;
    // The folder name has a space and the file name a plus sign, the characters that URL decoding
    // is most likely to get wrong. Pillow takes the size as width and height, so (3, 2) becomes a
    // 2-by-3 array.
    ASSERT_TRUE(run_pillow(d.path(), R"(
import os
os.makedirs(d + '/My Pictures')
Image.new('L', (3, 2), 7).save(d + '/My Pictures/a+b.png')
)"));
    const std::string dir = d.path().string();
    // All three spell the same file. Percent escapes are decoded while a literal plus stays a
    // plus, localhost counts as no host, scheme and host ignore letter case, and the query and
    // fragment are dropped.
    for (const std::string& url : {"file://" + dir + "/My%20Pictures/a%2Bb.png", "file://localhost" + dir + "/My%20Pictures/a+b.png",
                                   "FILE://LOCALHOST" + dir + "/My%20Pictures/a+b.png?query#frag"}) {
        auto r = call("imread", {str(url)});
        ASSERT_TRUE(r) << url << ": " << r.error().message;
        EXPECT_EQ(tensor_of(*r).shape, (Shape{2, 3})) << url;
    }
    // A drive letter loses the slash before it.
    const Failure drive = failure_of(call("imread", {str("file:///C:/My%20Pictures/a.png")}));
    // The message names the decoded path, not the URL, which makes the dropped slash and the
    // decoded space visible without such a file.
    EXPECT_TRUE(drive.message.starts_with("imread: file read error: unable to read 'C:/My Pictures/a.png': ")) << drive.message;
    const Failure missing = failure_of(call("imread", {str("file://" + dir + "/none.png")}));
    EXPECT_EQ(missing.identifier, "Marvex:imread:FileReadError");
    EXPECT_TRUE(missing.message.starts_with("imread: file read error: unable to read '" + dir + "/none.png': ")) << missing.message;
}

TEST_F(Imread, WebSources) {
    qv::http::testing::StaticServer server;
    const auto png = read_file(*folder / "rgba.png");
    server.set_file("/a.png", std::string(png.begin(), png.end()), "image/png");
    server.set_file("/text", "not an image", "text/plain");
    // The header promises 1000 bytes and no body follows, so the transfer ends short.
    server.set("/silent", qv::http::testing::Reply().send(qv::http::testing::Reply::head(200, "Content-Length: 1000\r\n")));
    // The stated length is one byte over the limit of 536870912. No body is sent, so the refusal
    // has to come from the header alone.
    server.set("/huge", qv::http::testing::Reply().send(qv::http::testing::Reply::head(200, "Content-Length: 536870913\r\n")));

    const auto out = outputs_of(call("imread", {str(server.url() + "/a.png")}, 3));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(tensor_of(out[0]).shape, (Shape{2, 2, 3}));
    EXPECT_EQ(data_of(tensor_of(out[2])), (std::vector<double>{255, 7, 0, 8}));
    // The server was made in this test and has had one call so far, so the first recorded request
    // belongs to it.
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("Accept"), "image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8");
    EXPECT_EQ(requests[0].header("User-Agent"), "Marvex imread/0.0");

    // The scheme is read without regard to case.
    std::string upper = server.url() + "/a.png";
    // Replaces the four letters of http at the start of the address.
    upper.replace(0, 4, "HTTP");
    EXPECT_TRUE(call("imread", {str(upper)}));

    const std::string url404 = server.url() + "/none.png";
    auto missing = call("imread", {str(url404)});
    ASSERT_FALSE(missing);
    EXPECT_EQ(failure_of(missing), (Failure{"imread: request to " + url404 + " failed with HTTP status 404", "Marvex:imread:HttpStatus"}));
    // Besides the message, the error carries the transport's own record, from which a caller can
    // read the status and the reason phrase without parsing text.
    const auto* source = io::http::transport_error_of(missing.error());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->detail, "Not Found");
    EXPECT_EQ(source->status, 404);

    // The request itself succeeds, so a body that is no picture fails just as a local text file
    // does.
    EXPECT_EQ(failure_of(call("imread", {str(server.url() + "/text")})).identifier, "Marvex:imread:DecodeError");

    const Failure cut = failure_of(call("imread", {str(server.url() + "/silent")}));
    // A transfer that breaks off is a network error; the part received is not handed to the
    // decoder as a damaged picture.
    EXPECT_EQ(cut.identifier, "Marvex:imread:NetworkError");
    EXPECT_TRUE(cut.message.starts_with("imread: failed to contact " + server.url() + "/silent: ")) << cut.message;

    // A body larger than the decoder could take is not read.
    const Failure huge = failure_of(call("imread", {str(server.url() + "/huge")}));
    EXPECT_EQ(huge, (Failure{"imread: failed to contact " + server.url() + "/huge: response body exceeds 536870912 bytes",
                             "Marvex:imread:NetworkError"}));

    // Nothing listens on this port. The identifier is the same as for a broken transfer, but the
    // message says that no connection was made.
    const std::string refused = "http://127.0.0.1:" + std::to_string(qv::http::testing::closed_port()) + "/a.png";
    const Failure f = failure_of(call("imread", {str(refused)}));
    EXPECT_EQ(f.identifier, "Marvex:imread:NetworkError");
    EXPECT_TRUE(f.message.starts_with("imread: unable to connect to " + refused + ": ")) << f.message;
}

// The transport stops a body without a stated length once it passes the limit.
TEST(ImreadTransport, BodyLimitWithoutLength) {
    qv::http::testing::StaticServer server;
    // The body comes in two pieces of 700 bytes: the first fits within the limit of 1000 and the
    // second takes the total to 1400.
    server.set("/stream", qv::http::testing::Reply::pieces(200, {std::string(700, 'x'), std::string(700, 'y')}));
    io::http::TransportRequest request;
    request.url = server.url() + "/stream";
    request.user_agent = "test";
    request.max_body = 1000;
    auto r = io::http::send_request(request);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, io::http::TransportErrorKind::Other);
    EXPECT_EQ(r.error().detail, "response body exceeds 1000 bytes");
    // The limit is inclusive: a body of exactly 1400 bytes passes.
    request.max_body = 1400;
    EXPECT_TRUE(io::http::send_request(request));
}

}  // namespace
}  // namespace marvex_runtime::builtins::image
