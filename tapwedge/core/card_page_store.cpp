// The dialog's page states into card entries, with the validation of each page.
#include <cstring>
#include <string>

#include "core/card_pages.h"
#include "core/hex_text.h"
#include "core/profile_file.h"

namespace tapwedge {
namespace {

// Gives the stores raw access to the entry: e[0] is the kind's high byte, e[1] the layout flags,
// and the other offsets are written where each store names them.
std::uint8_t* Bytes(CardEntry& entry) { return reinterpret_cast<std::uint8_t*>(&entry); }

std::int32_t Decimal(const std::string& text, std::int32_t fallback) {
    return ParseDecimal(text).value_or(fallback);
}

std::int32_t Hex(const std::string& text, std::int32_t fallback) {
    return ParseHexNumber(text).value_or(fallback);
}

// High byte of the kind: the output code and the in-use bits.
std::uint8_t KindHigh(int codeIndex, int keptCode, std::uint8_t bits) {
    // Example: code item 2 with the FeliCa bits 0x90 gives (2 & 7) | 0x90 = 0x92.
    return static_cast<std::uint8_t>((KeptOutputCode(codeIndex, keptCode) & 7) | bits);
}

// Two typed hex digits pairs stored second pair first (a little-endian service code).
void StoreReversedHex(const std::string& text, std::uint8_t* out) {
    // Zeroed first, so digits the text lacks leave their byte 0. Example: "1234" parses to {0x12,
    // 0x34} and is stored as {0x34, 0x12}.
    std::uint8_t parsed[2] = {};
    ParseHexText(text.c_str(), parsed, 2);
    out[0] = parsed[1];
    out[1] = parsed[0];
}

int Fail(std::string& message, const char* text) {
    message = text;
    return -1;
}

}  // namespace

int StoreFelicaPage(const FelicaPageState& page, CardEntry& entry, std::string& message) {
    std::uint8_t* e = Bytes(entry);
    // The system code is stored for both layouts; only a block-area entry goes on to the service
    // codes and areas.
    e[0] = KindHigh(page.CodeIndex, page.KeptCode, 0x90);
    e[1] = page.BlockArea ? 1 : 0;
    ParseHexText(page.SystemCode.c_str(), e + 2, 2);
    if (!page.BlockArea) return 0;

    e[4] = 0;
    e[5] = 0;
    StoreReversedHex(page.ServiceCode1, e + 6);
    StoreReversedHex(page.ServiceCode2, e + 27);
    const auto second = static_cast<std::uint16_t>(Hex(page.ServiceCode2, 0));
    // A non-zero second service code whose bits 1 to 3 are all clear adds 0x18 to the kind byte.
    // Example: 0x1009 has bits 0x08 set and adds nothing, while 0x1001 adds it.
    if (second != 0 && (second & 0x0E) == 0) e[0] |= 0x18;

    const int factor = OutputWidthFactor(page.CodeIndex);
    for (int n = 0; n < 2; ++n) {
        CardArea& area = entry.Areas[n];
        const std::int32_t block = Decimal(page.Areas[n].Block, -1);
        // An empty or non-numeric block text parses to -1 and fails here, while an empty start or
        // length parses to 0.
        if (block < 0) return Fail(message, kBlockNumberError);
        area.Block = static_cast<std::uint8_t>(block);
        const std::int32_t start = Decimal(page.Areas[n].Start, 0);
        if (start < 0 || start > 15) return Fail(message, kStartError);
        area.Start = static_cast<std::uint8_t>(start);
        const std::int32_t length = Decimal(page.Areas[n].Length, 0);
        area.Length = static_cast<std::uint8_t>(length);
        // The reader takes a length modulo 65, so a length above 64 would read the wrong
        // number of bytes even where its output width fits.
        const std::int64_t width = std::int64_t{factor} * length;
        // Example: the hexadecimal factor 2 with length 64 gives width 128 and passes. Factor 3
        // with length 50 gives 150 and fails. Factor 1 with length 65 fails on the 64 limit alone.
        // A negative length fails through a negative width.
        if (width < 0 || width > 128 || length > 64) return Fail(message, kLengthError);
    }
    return 0;
}

int StoreSsfcPage(const FelicaPageState& page, CardEntry& entry, std::string& message) {
    // This store checks nothing, so it never fails and leaves message alone.
    static_cast<void>(message);
    std::uint8_t* e = Bytes(entry);
    e[0] = KindHigh(page.CodeIndex, page.KeptCode, 0x90);
    // With "IDm" chosen the entry reads the identifier only, as the page then shows.
    if (!page.BlockArea) {
        e[1] = 0x00;
        ParseHexText(page.SystemCode.c_str(), e + 2, 2);
        return 0;
    }
    // 0x21 and the fixed code bytes 0B FC set the SSFC block layout. The area blocks, starts and
    // lengths below are fixed per list item, not typed.
    e[1] = 0x21;
    ParseHexText(page.SystemCode.c_str(), e + 2, 2);
    e[6] = 0x0B;
    e[7] = 0xFC;
    for (int n = 0; n < 2; ++n) {
        CardArea& area = entry.Areas[n];
        switch (page.SsfcAreaItem[n]) {
        case 0:  // "ID", with the reissue count when asked
            area.Block = 1;
            area.Start = 0;
            area.Length = page.SsfcReissue ? 15 : 14;
            break;
        case 1:  // "会社コード"
            area.Block = 2;
            area.Start = 0;
            area.Length = 10;
            break;
        // Item 2 ("（無効）") leaves the area all zero, as StoreCardParameter cleared it.
        default: break;
        }
    }
    return 0;
}

int StoreTypeAPage(const TypeAPageState& page, CardEntry& entry, std::string& message) {
    std::uint8_t* e = Bytes(entry);
    e[0] = KindHigh(page.CodeIndex, page.KeptCode, 0x80);
    // The second area counts only when its length parses above 0. Example: "0", "" or text that is
    // not a number leave one area.
    const bool twoAreas = Decimal(page.Areas[1].Length, 0) > 0;
    if (twoAreas) e[0] |= 0x10;

    if (!page.Sle55r) {
        e[1] = 0x40;
        if (page.Auth == MifareAuth::None) {
            e[1] |= 0x20;
        } else {
            if (page.Auth == MifareAuth::KeyB) e[1] |= 0x10;
            // When a block area is stored, this block is later overwritten by area 1's own block
            // in the loop below.
            const std::int32_t authBlock = Hex(page.AuthBlock, 0);
            if (authBlock < 0 || authBlock > 255) return Fail(message, kTypeABlockError);
            entry.Areas[0].Block = static_cast<std::uint8_t>(authBlock);
            ParseHexText(page.Key.c_str(), entry.MifareKey, sizeof entry.MifareKey);
        }
    } else {
        e[1] = 0x68;  // Type A, SLE55R, no authentication
    }

    // UID sizes: 4 bytes only sets 0x02, 7 bytes only sets 0x04, neither sets 0x06, and both set
    // nothing.
    if (page.Uid4 && !page.Uid7) e[1] |= 0x02;
    if (!page.Uid4 && page.Uid7) e[1] |= 0x04;
    if (!page.Uid4 && !page.Uid7) e[1] |= 0x06;
    if (!page.BlockArea) return 0;

    e[1] |= 0x01;
    // A mifare block holds 16 bytes, an SLE55R page 8 (the page's range labels say so): an area
    // beyond the page would make every read of the card fail.
    const int blockBytes = page.Sle55r ? 8 : 16;
    for (int n = 0; n < (twoAreas ? 2 : 1); ++n) {
        CardArea& area = entry.Areas[n];
        const std::int32_t block = Hex(page.Areas[n].Block, -1);
        if (block < 0 || block > 255) return Fail(message, kTypeABlockError);
        area.Block = static_cast<std::uint8_t>(block);
        const std::int32_t start = Decimal(page.Areas[n].Start, 0);
        if (start < 0 || start >= blockBytes) return Fail(message, kStartError);
        area.Start = static_cast<std::uint8_t>(start);
        const std::int32_t length = Decimal(page.Areas[n].Length, 0);
        area.Length = static_cast<std::uint8_t>(length);
        const std::int64_t end = std::int64_t{start} + length;
        // Example: on mifare, start 10 with length 6 ends at 16 and passes. On SLE55R the same
        // area ends past 8 and fails.
        if (end < 0 || end > blockBytes) return Fail(message, kTypeALengthError);
    }
    return 0;
}

int StoreIso15693Page(const Iso15693PageState& page, CardEntry& entry, std::string& message) {
    std::uint8_t* e = Bytes(entry);
    e[1] = static_cast<std::uint8_t>((page.BlockArea ? 1 : 0) | 0xC0);
    e[0] = KindHigh(page.CodeIndex, page.KeptCode, 0x80);
    // Two areas are also stored when both block texts give the same number, including when neither
    // parses and both give -1.
    const bool twoAreas = Decimal(page.Areas[1].Length, 0) > 0 ||
                          Decimal(page.Areas[0].Block, -1) == Decimal(page.Areas[1].Block, -1);
    if (twoAreas) e[0] |= 0x10;
    // An empty box is no AFI (0); any other text must be the byte it shows.
    const std::int32_t afi = page.Afi.empty() ? 0 : Hex(page.Afi, -1);
    if (afi < 0 || afi > 0xFF) return Fail(message, kAfiError);
    e[2] = static_cast<std::uint8_t>(afi);
    if (!page.BlockArea) return 0;

    e[4] = static_cast<std::uint8_t>((page.ReadSingle ? 0x80 : 0) | (page.OptionFlag ? 0x40 : 0));
    // A block size the list does not offer stays as the shown entry had it.
    const int sizeIndex =
        page.BlockSizeIndex == kNoItem ? page.KeptBlockSize : page.BlockSizeIndex;
    if (sizeIndex < 0 || sizeIndex > 3) return Fail(message, kBlockSizeError);
    e[4] |= static_cast<std::uint8_t>(sizeIndex);

    const int factor = OutputWidthFactor(page.CodeIndex);
    for (int n = 0; n < (twoAreas ? 2 : 1); ++n) {
        CardArea& area = entry.Areas[n];
        const std::int32_t block = Decimal(page.Areas[n].Block, -1);
        if (block < 0) return Fail(message, kBlockNumberError);
        area.Block = static_cast<std::uint8_t>(block);
        const std::int32_t start = Decimal(page.Areas[n].Start, 0);
        if (start < 0) return Fail(message, kStartError);
        area.Start = static_cast<std::uint8_t>(start);
        const std::int32_t length = Decimal(page.Areas[n].Length, 0);
        area.Length = static_cast<std::uint8_t>(length);
        const std::int64_t width = std::int64_t{factor} * length;
        // The width limit here is 64, half that of the FeliCa page.
        if (width < 0 || width > 64) return Fail(message, kLengthError);
    }
    return 0;
}

int StoreCardParameter(const CardPages& pages, int parameter, int kindItem, bool isoOffered,
                       CardEntry& entry, std::string& message) {
    // The stores write only the bytes they set, so everything else must already be zero when they
    // start.
    std::memset(&entry, 0, sizeof entry);
    switch (PageOfKindItem(kindItem, parameter, isoOffered)) {
    case CardPage::Felica:
        return pages.Felica.Ssfc ? StoreSsfcPage(pages.Felica, entry, message)
                                 : StoreFelicaPage(pages.Felica, entry, message);
    case CardPage::TypeA: return StoreTypeAPage(pages.TypeA, entry, message);
    case CardPage::Iso15693: return StoreIso15693Page(pages.Iso15693, entry, message);
    case CardPage::None: return 0;
    }
    // Reached only by a value outside the four pages, which stores nothing.
    return 0;
}

HexBox ShortHexBox(const CardPages& pages, int parameter, int kindItem, bool isoOffered) {
    switch (PageOfKindItem(kindItem, parameter, isoOffered)) {
    case CardPage::Felica: {
        const FelicaPageState& page = pages.Felica;
        // The system code is checked first because every FeliCa layout stores it.
        if (!StoredAsItReads(page.SystemCode, 2)) return HexBox::SystemCode;
        // SSFC and IDm entries store no service code.
        if (page.Ssfc || !page.BlockArea) return HexBox::None;
        if (!StoredAsItReads(page.ServiceCode1, 2)) return HexBox::ServiceCode1;
        if (!StoredAsItReads(page.ServiceCode2, 2)) return HexBox::ServiceCode2;
        return HexBox::None;
    }
    case CardPage::TypeA: {
        const TypeAPageState& page = pages.TypeA;
        const bool storesKey = !page.Sle55r && page.Auth != MifareAuth::None;
        // sizeof does not evaluate its operand, so CardEntry{} only names the key's size here.
        if (storesKey && !StoredAsItReads(page.Key, sizeof CardEntry{}.MifareKey)) {
            return HexBox::MifareKey;
        }
        return HexBox::None;
    }
    case CardPage::Iso15693:
    case CardPage::None: break;
    }
    return HexBox::None;
}

std::string ShortHexMessage(HexBox box) {
    const char* name = "";
    int digits = 4;
    switch (box) {
    case HexBox::SystemCode: name = "システムコード"; break;
    case HexBox::ServiceCode1: name = "サービスコード１"; break;
    case HexBox::ServiceCode2: name = "サービスコード２"; break;
    case HexBox::MifareKey:
        name = "Key";
        digits = 2 * static_cast<int>(sizeof CardEntry{}.MifareKey);
        break;
    case HexBox::None: return {};
    }
    // Example: the 4-digit boxes ask for "0003".
    const std::string example = std::string(static_cast<std::size_t>(digits - 1), '0') + "3";
    return std::string(name) + "は" + std::to_string(digits) +
           "桁の16進数（0～9、A～F）で、先頭の0も省略せずに入力してください（例：" + example + "）。";
}

int ParseFixedWidth(const std::string& text, std::uint8_t& width, std::string& message) {
    // Empty gives width 0; text that does not parse gives -1 and fails like any value above 255.
    const std::int32_t value = text.empty() ? 0 : Decimal(text, -1);
    if (value < 0 || value > 255) return Fail(message, kFixedWidthError);
    width = static_cast<std::uint8_t>(value);
    return 0;
}

std::string CorrectedSecondServiceCode(const std::string& serviceCode1,
                                       const std::string& serviceCode2) {
    const std::int32_t first = Hex(serviceCode1, 0);
    const std::int32_t second = Hex(serviceCode2, 0);
    const std::int32_t a = first & 0x3F;
    const std::int32_t b = second & 0x3F;
    // Example: code 1 0x1009 and code 2 0x100A have security bits 1 and 0, and code 2 has
    // attribute bits 0x0A. The corrected code is (0x100A & 0xFFC0) | 0x09 = 0x1009, giving "1009".
    if ((b & 0x0E) == 0 || (a & 1) == (b & 1)) return {};
    const auto corrected = static_cast<std::uint16_t>((second & 0xFFC0) | a);
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(corrected >> 8),
                                   static_cast<std::uint8_t>(corrected)};
    return HexText(bytes, 2);
}

}  // namespace tapwedge
