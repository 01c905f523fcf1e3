/*
 * Lists and checks the names of card-parameter files. Extension tests compare ASCII letters
 * without regard to case. ListParamFileNames keeps a folder's entries that are regular files with
 * that extension. FindListedName resolves a typed name against such a list and prefers an exact
 * spelling. CheckParamFileName returns the first rule that a name to be saved breaks.
 */
#include "core/param_file_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "core/profile_file.h"

namespace tapwedge {
namespace {

// Only ASCII letters are folded; any other byte, including each byte of a UTF-8 character,
// compares as it is.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

// Only a regular file can hold card parameters: reading a named pipe would wait for a writer, and
// a device or a folder is none. A link counts as what it leads to.
bool IsRegularFile(DIR* dir, const dirent& entry) {
    if (entry.d_type == DT_REG) return true;
    // DT_UNKNOWN comes from file systems that do not fill in d_type; such entries and links are
    // resolved with fstatat, whose flag 0 follows links.
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
    struct stat info {};
    return ::fstatat(::dirfd(dir), entry.d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string_view FileExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    // From the last dot on: "a.b.SET" gives ".SET", ".set" gives itself, and "card" gives an empty
    // view.
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

bool HasParamFileExtension(std::string_view name) {
    return EqualIgnoringCase(FileExtension(name), kParamFileExtension);
}

std::string WithParamFileExtension(std::string_view name) {
    // "card.txt" keeps "card" and becomes "card.set"; "card" also becomes "card.set".
    std::string result(name.substr(0, name.size() - FileExtension(name).size()));
    result += kParamFileExtension;
    return result;
}

int ListParamFileNames(const std::string& folder, std::vector<std::string>& names) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return -1;
    // Entries gather in a separate vector and are appended at the end, after whatever the caller
    // had already put in names.
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (HasParamFileExtension(entry->d_name) && IsRegularFile(dir.get(), *entry)) {
            found.emplace_back(entry->d_name);
        }
    }
    names.insert(names.end(), found.begin(), found.end());
    return 0;
}

int FindNameIgnoringCase(const std::vector<std::string>& names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (EqualIgnoringCase(names[i], name)) return static_cast<int>(i);
    }
    return -1;
}

int FindListedName(const std::vector<std::string>& names, std::string_view name) {
    // With names {"Card.set", "card.set"}, "card.set" finds 1 exactly, and "CARD.SET" falls back
    // to 0.
    const auto exact = std::find(names.begin(), names.end(), name);
    if (exact != names.end()) return static_cast<int>(exact - names.begin());
    return FindNameIgnoringCase(names, name);
}

ParamFileNameProblem CheckParamFileName(std::string_view name, std::size_t maxBytes) {
    const std::string_view stem = name.substr(0, name.size() - FileExtension(name).size());
    // The stem is the name without its extension: " .set" has stem " " and is Empty, and so is ""
    // itself.
    if (stem.find_first_not_of(" \t") == std::string_view::npos) return ParamFileNameProblem::Empty;
    if (name.find('/') != std::string_view::npos) return ParamFileNameProblem::Folder;
    // The test covers the whole name, extension included; bytes below 0x20 and 0x7F count, while
    // bytes above 0x7F pass.
    const bool control = std::any_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    if (control) return ParamFileNameProblem::ControlCharacter;
    if (!ProfileFile::ReadsBack(name)) return ParamFileNameProblem::BlanksAround;
    // The length is counted in bytes and tested last, so a name that also breaks an earlier rule
    // reports that rule instead.
    if (name.size() > maxBytes) return ParamFileNameProblem::TooLong;
    return ParamFileNameProblem::None;
}

}  // namespace tapwedge
