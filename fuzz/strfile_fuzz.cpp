// A string file of any bytes: opening it either refuses or sees the layout the bytes describe,
// every record reads back as the bytes hold it (through the lookup cache too), and a record
// written lands at its number without touching the others.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "strfile/strfile.h"

namespace kaldero::fuzzing {
namespace {

// The shape a file's bytes imply, worked out independently of strfile_open. The defaults describe
// a file without a header: records of 161 bytes starting at offset 0.
struct layout {
    bool usable = true;
    int header = 0;
    int length = 161;
};

layout layout_of(const std::string& bytes, bool writable) {
    layout l;
    // Only a writable open gives an empty file a header. An empty read-only file falls through to
    // the defaults and has no records.
    if (bytes.empty() && writable) {
        l.header = 3;
        l.length = 100;  // a new file gets the default header
        return l;
    }
    // Two FF bytes mark a header whose third byte is the record length, so FF FF 50 means 80-byte
    // records from offset 3. A file that ends right after the marker is unusable too.
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFF') {
        // Records of 0 or 1 bytes hold no text: such a file is refused.
        if (bytes.size() < 3 || static_cast<unsigned char>(bytes[2]) < 2) l.usable = false;
        l.header = 3;
        // An unusable layout has length 0, so the caller must check usable before record_count
        // divides by it.
        l.length = l.usable ? static_cast<unsigned char>(bytes[2]) : 0;
    }
    return l;
}

std::string record_text(const std::string& bytes, const layout& l, int m) {
    // Records count from 1: with a 3-byte header and length 80, record 2 starts at 83. The number
    // must lie within the file, because substr throws when the offset is past the end. Without a
    // NUL the text fills the whole record.
    const std::size_t at = static_cast<std::size_t>(l.header) + static_cast<std::size_t>(m - 1) * l.length;
    std::string record = bytes.substr(at, static_cast<std::size_t>(l.length));
    return record.substr(0, record.find('\0'));
}

int record_count(const std::string& bytes, const layout& l) {
    const long long body = static_cast<long long>(bytes.size()) - l.header;
    // An incomplete record at the end is not counted: 250 bytes with a 3-byte header and length
    // 100 give 247 / 100 = 2.
    return body <= 0 ? 0 : static_cast<int>(body / l.length);
}

}  // namespace
}  // namespace kaldero::fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kaldero::fuzzing::enter_work_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kaldero;
    using namespace kaldero::fuzzing;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The order of the Consume calls decides which bytes feed which value, so changing it gives
    // saved inputs another meaning.
    FuzzedDataProvider provider(data, size);
    const int slot = provider.ConsumeIntegralInRange<int>(0, 6);
    const bool writable = provider.ConsumeBool();
    const int write_offset = provider.ConsumeIntegralInRange<int>(-1, 3);
    const std::string new_text = provider.ConsumeRandomLengthString(300);
    const std::vector<std::uint8_t> read_order = provider.ConsumeBytes<std::uint8_t>(16);
    const std::string bytes = provider.ConsumeRemainingBytesAsString();

    start_input();
    // The string files of one run; ending it closes them.
    auto table = std::make_unique<strfile_table>();
    write_file("FUZZ.STR", bytes);
    const layout l = layout_of(bytes, writable);
    const int opened = strfile_open(*table, slot, nullptr, "FUZZ.STR", writable ? 1 : 0);
    if (!l.usable) {
        require(opened == -1, "an unusable header was accepted", input);
        require(read_file("FUZZ.STR") == bytes, "a refused file was changed", input);
        return 0;
    }
    require(opened == 0, "a usable file was refused", input);
    // Opening an empty file for writing puts the header in it, so the reference image has to be
    // read back after the open.
    const std::string image = bytes.empty() && writable ? read_file("FUZZ.STR") : bytes;
    const int count = record_count(image, l);
    require(strfile_count(*table, slot) == count, "record count " + std::to_string(strfile_count(*table, slot)) +
                                              " instead of " + std::to_string(count), input);

    // -1 and 0 lie before the first record and count + 1 just behind the last; 40000 no longer
    // fits a signed 16-bit number.
    for (int m : {-1, 0, count + 1, 32767, 40000})
        require(strfile_read(*table, slot, m).empty(), "a record outside the file has a text", input);
    // In file order first, then in the fuzzer's order, so that slot 0 answers from its cache.
    for (int m = 1; m <= count; ++m)
        require(std::string(strfile_read(*table, slot, m)) == record_text(image, l, m), "record " + std::to_string(m) + " misread", input);
    for (std::uint8_t pick : read_order) {
        if (count == 0) break;
        // Maps a byte onto 1 to count: with 5 records, 12 picks record 3. The check above avoids a
        // remainder by zero.
        const int m = pick % count + 1;
        require(std::string(strfile_read(*table, slot, m)) == record_text(image, l, m), "record " + std::to_string(m) + " misread again", input);
    }

    // An offset of -1 skips the write, 0 rewrites the last record, 1 appends, and 2 or 3 leave a
    // gap. With no records, offset 0 would mean record 0 and is skipped as well.
    if (write_offset < 0 || count + write_offset < 1) return 0;
    const int m = count + write_offset;
    const bool ok = strfile_write(*table, slot, m, new_text);
    require(ok == writable, "write succeeded on a read-only slot, or failed on a writable one", input);
    table.reset();
    const std::string after = read_file("FUZZ.STR");
    if (!writable) {
        require(after == image, "a read-only slot changed its file", input);
        return 0;
    }
    const int new_count = std::max(count, m);
    require(record_count(after, l) >= new_count, "the file did not grow to the record written", input);
    require(after.compare(0, static_cast<std::size_t>(l.header), image, 0, static_cast<std::size_t>(l.header)) == 0,
            "the header changed", input);
    // At most length - 1 characters of a text survive, so 300 characters in a 100-byte record come
    // back as 99. The cut at the first NUL matches how record_text reads.
    std::string expected = new_text.substr(0, static_cast<std::size_t>(l.length - 1));
    expected = expected.substr(0, expected.find('\0'));
    require(record_text(after, l, m) == expected, "the written record does not hold the text", input);
    for (int other = 1; other <= new_count; ++other) {
        if (other == m) continue;
        // Records in a gap must read as empty: with 2 records and a write to 5, that holds for 3
        // and 4, even where the old file ended in part of a record.
        const std::string want = other <= count ? record_text(image, l, other) : std::string();
        require(record_text(after, l, other) == want, "record " + std::to_string(other) + " disturbed by a write", input);
    }
    return 0;
}
