/*
 * Builds the start-up notice for preset files that could not be read: the message lists them one
 * per line, the error line joins them with commas, and an empty list gives nothing.
 */
#include "core/unreadable_preset_notice.h"

namespace tapwedge {

std::optional<FailureTexts> UnreadablePresetTexts(const std::vector<std::string>& presets) {
    if (presets.empty()) return std::nullopt;
    std::string list;
    for (const std::string& preset : presets) list += (list.empty() ? "" : "\n") + preset;
    FailureTexts texts;
    texts.Title = "設定読み取りエラー";
    texts.Message = "プログラムフォルダの設定ファイルを読み取れません。\n" + list +
                    "\n代わりに既定の設定を使います。";
    texts.ErrorLine = "the preset beside the program cannot be read, the defaults are used: ";
    for (std::size_t i = 0; i < presets.size(); ++i) texts.ErrorLine += (i ? ", " : "") + presets[i];
    return texts;
}

}  // namespace tapwedge
