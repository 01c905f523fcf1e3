// Lines appended to the CSV log, byte for byte, in a scratch folder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "core/csv_output.h"

#include "card_text.h"

namespace {

namespace fs = std::filesystem;
using tapwedge::AppendCsvLine;
using tapwedge::CardDataRecord;
using tapwedge::CardIdRecord;
using tapwedge::OutputItems;
using tapwedge::OutputOptions;

// Each test gets a fresh mkdtemp folder holding log.csv and the default items, with area lengths
// of 4 and 4; TearDown deletes the folder.
class CsvOutput : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tapwedge-csv-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // The trailing slash matters because Path joins folder and file name with nothing between
        // them.
        options_.CsvFolder = folder_ + "/";
        options_.CsvFileName = "log.csv";
        items_ = OutputItems::Defaults();
        items_[1].Length = 4;
        items_[2].Length = 4;
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Path() const { return options_.CsvFolder + options_.CsvFileName; }
    std::string Contents() const {
        std::ifstream in(Path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    int Append(const std::string& id, const std::string& data) {
        return AppendCsvLine(items_, options_, IdText(id), DataText(data));
    }
    // Appends while files may grow to at most limit bytes; the result and errno.
    std::pair<int, int> AppendWithFileSizeLimit(rlim_t limit, const std::string& id,
                                                const std::string& data) {
        // With SIGXFSZ ignored, going past the size limit makes the write fail with EFBIG instead
        // of killing the test; the limit and the signal are restored afterwards.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit tight = saved;
        tight.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &tight);
        // errno is cleared first so the captured value can come only from this append.
        errno = 0;
        const int result = Append(id, data);
        const int error = errno;
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, SIG_DFL);
        return {result, error};
    }

    std::string folder_;
    OutputItems items_;
    OutputOptions options_;
};

TEST_F(CsvOutput, WritesIdAndTwoAreasAsOneLine) {
    ASSERT_FALSE(fs::exists(Path()));
    EXPECT_EQ(Append("0123456789ABCDEF", "12345678"), 0);
    const std::string expected = "0123456789ABCDEF,1234,5678\n";
    // 16 id bytes, a comma, 4, a comma, 4 and a newline make 27.
    EXPECT_EQ(expected.size(), 27u);
    EXPECT_EQ(Contents(), expected);  // created, exactly one line
}

TEST_F(CsvOutput, Item1LengthZeroPutsTheWholeDataInArea1) {
    items_[1].Length = 0;
    EXPECT_EQ(Append("0123456789ABCDEF", "12345678"), 0);
    // With length 0 for item 1, area 1 takes all the data; area 2 is empty, but its comma remains.
    EXPECT_EQ(Contents(), "0123456789ABCDEF,12345678,\n");
}

TEST_F(CsvOutput, AreasAreCutByTheItemLengthsAndTheDataEnd) {
    items_[1].Length = 3;
    items_[2].Length = 0;
    EXPECT_EQ(Append("01", "ABCDEF"), 0);
    items_[2].Length = 10;
    EXPECT_EQ(Append("02", "ABCDEF"), 0);
    items_[1].Length = 10;
    EXPECT_EQ(Append("03", "ABCDEF"), 0);
    EXPECT_EQ(Append("", ""), 0);
    // Lengths 3/0 give "ABC" and nothing; 3/10 gives "ABC" and then "DEF", cut at the data end; 10
    // takes all 6 bytes; empty input gives ",,".
    EXPECT_EQ(Contents(), "01,ABC,\n02,ABC,DEF\n03,ABCDEF,\n,,\n");
}

TEST_F(CsvOutput, AreasKeepOnlyPrintableBytesButTheIdIsNeverFiltered) {
    items_[1].Length = 5;
    items_[2].Length = 5;
    EXPECT_EQ(Append(std::string("0A\t\xb1", 4), "1\t2\r3\xb1\x7f""4 5\n6"), 0);
    // Area 1 takes the bytes "1\t2\r3" and keeps "123"; area 2 takes "\xb1\x7f4 5" and keeps
    // "\x7f4 5"; "\n6" lies past both lengths. The id keeps its tab and 0xb1.
    EXPECT_EQ(Contents(), "0A\t\xb1,123,\x7f""4 5\n");
}

TEST_F(CsvOutput, AppendsAfterExistingLinesAndNeverTruncates) {
    {
        std::ofstream(Path(), std::ios::binary) << "earlier line\n";
    }
    EXPECT_EQ(Append("01", "AAAABBBB"), 0);
    EXPECT_EQ(Append("02", "CCCCDDDD"), 0);
    EXPECT_EQ(Contents(), "earlier line\n01,AAAA,BBBB\n02,CCCC,DDDD\n");
}

TEST_F(CsvOutput, WritesTheFullLineWithAllItemsDisabled) {
    // Disabling every item leaves the CSV line unchanged.
    for (int i = 0; i < 4; ++i) items_[i].Enabled = 0;
    EXPECT_EQ(Append("0123456789ABCDEF", "12345678"), 0);
    EXPECT_EQ(Contents(), "0123456789ABCDEF,1234,5678\n");
}

TEST_F(CsvOutput, FailsWhenTheFileCannotBeOpened) {
    options_.CsvFolder = folder_ + "/missing/";
    EXPECT_EQ(Append("01", "12345678"), -1);
    // The append does not create a missing folder.
    EXPECT_FALSE(fs::exists(options_.CsvFolder));
    options_.CsvFolder = folder_ + "/";
    // An empty file name makes the path the folder itself, which cannot be opened as the log.
    options_.CsvFileName = "";  // names the folder itself
    EXPECT_EQ(Append("01", "12345678"), -1);
}

TEST_F(CsvOutput, FailsWhileAnotherWriterHoldsTheLock) {
    EXPECT_EQ(Append("01", "AAAABBBB"), 0);
    const int other = open(Path().c_str(), O_WRONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    EXPECT_EQ(Append("02", "CCCCDDDD"), -1);
    close(other);
    EXPECT_EQ(Append("03", "EEEEFFFF"), 0);
    EXPECT_EQ(Contents(), "01,AAAA,BBBB\n03,EEEE,FFFF\n");
}

TEST_F(CsvOutput, AFailedWriteIsReportedWithItsReason) {
    // No byte may be written (as on a full disk).
    const auto [result, error] = AppendWithFileSizeLimit(0, "01", "12345678");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, EFBIG);
    // A device in the file's place receives no card.
    options_.CsvFolder = "/dev/";
    options_.CsvFileName = "null";
    errno = 0;
    EXPECT_EQ(Append("01", "12345678"), -1);
    EXPECT_EQ(errno, EINVAL);
    options_.CsvFolder = folder_ + "/missing/";
    errno = 0;
    EXPECT_EQ(Append("01", "12345678"), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(CsvOutput, AShortWriteIsReportedAndTakenBack) {
    {
        std::ofstream(Path(), std::ios::binary) << "0123456789\n";  // 11 bytes
    }
    // The file may grow to 20 bytes: the 27-byte line is written only in part.
    const auto [result, error] = AppendWithFileSizeLimit(20, "0123456789ABCDEF", "12345678");
    EXPECT_EQ(result, -1);
    // The limit leaves room for only 9 of the 27 bytes, yet the file is back at its 11 bytes: the
    // partial line was taken back.
    EXPECT_EQ(error, EFBIG) << "the reason of the short write";
    EXPECT_EQ(Contents(), "0123456789\n");
}

TEST_F(CsvOutput, NeverReadsPastTheRecords) {
    items_[1].Length = 0x7FFFFFFF;
    items_[2].Length = 0x7FFFFFFF;
    CardIdRecord id;
    id.Length = 5000;
    std::memset(id.Bytes, 'I', sizeof id.Bytes);
    CardDataRecord data;
    data.Length = 100000;
    std::memset(data.Bytes, 'D', sizeof data.Bytes);
    EXPECT_EQ(AppendCsvLine(items_, options_, id, data), 0);
    // Despite item lengths of 0x7FFFFFFF and stated lengths of 5000 and 100000, the line holds
    // only 20 id bytes and 260 data bytes.
    EXPECT_EQ(Contents(), std::string(20, 'I') + "," + std::string(260, 'D') + ",\n");
}

TEST(KeepPrintable, CopiesOnly0x20To0x7F) {
    const std::uint8_t source[] = {0x00, 0x1F, 0x20, 0x41, 0x7F, 0x80, 0xB1, 0xFF, 0x7E, 0x0A};
    std::uint8_t destination[sizeof source] = {};
    // Only 0x20, 0x41, 0x7F and 0x7E pass: 0x7F counts as printable here, and control bytes and
    // bytes of 0x80 and above are dropped; a size of zero or below copies nothing.
    EXPECT_EQ(tapwedge::KeepPrintable(destination, source, sizeof source), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(destination), 4), std::string("\x20\x41\x7f\x7e"));
    EXPECT_EQ(tapwedge::KeepPrintable(destination, source, 0), 0);
    EXPECT_EQ(tapwedge::KeepPrintable(destination, source, -3), 0);
}

}  // namespace
