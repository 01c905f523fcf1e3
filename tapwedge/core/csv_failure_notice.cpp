/*
 * Turns the results of CSV writes into texts to report, one report per failing file. A success
 * clears the remembered failing path and the tip note. The first failure on a path builds the
 * dialog title, the message and the error line, and remembers the path and a short tip note.
 * Further failures on the same path return nothing until a success, or a failure on another path,
 * resets it.
 */
#include "core/csv_failure_notice.h"

#include "core/file_trust.h"

namespace tapwedge {
namespace {

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<CsvFailureTexts> CsvFailureNotice::Record(int result, int error,
                                                        const std::string& path) {
    if (result == 0) {
        failingPath_.clear();
        tipNote_.clear();
        return std::nullopt;
    }
    if (!failingPath_.empty() && failingPath_ == path) return std::nullopt;
    failingPath_ = path.empty() ? "?" : path;
    tipNote_ = "CSV書き込みエラー: " + FileNameOf(path);
    CsvFailureTexts texts;
    texts.Title = "CSV出力エラー";
    texts.Message = "CSVファイルに書き込めません。\n" + path +
                    "\n読み取ったデータはファイルに記録されていません。";
    texts.ErrorLine = "cannot write the CSV file " + path + ": " + WriteFailureReason(error) +
                      "; card reads are not logged until it can be written again";
    return texts;
}

}  // namespace tapwedge
