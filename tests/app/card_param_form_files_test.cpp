// The card-parameter dialog's frame: its controls, the file list, loading, OK in view and edit
// mode, saving, and what it hands back.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>

#include <sys/stat.h>

#include <fstream>
#include <set>

#include "../core/file_faults.h"
#include "card_dialog_fixture.h"
#include "core/card_read_engine.h"

namespace card_dialog_test {
namespace {

using tapwedge::app::kResultCancel;
using tapwedge::app::kResultOk;

// Every item text of a combo box, in order, so that a whole item list can be compared in one
// check.
QStringList Items(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    return items;
}

// The names the file list shows, in list order; tests sort them wherever the folder's order is not
// fixed.
QStringList ListedFiles(const QListWidget* list) {
    QStringList names;
    for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
    return names;
}

// Opened on Card.set in an empty scratch folder with a default image: nothing is listed or
// selected, so the dialog is in the file-chooser state that the last checks of this test expect.
TEST_F(CardDialogTest, ControlsCaptionsItemsAndLimits) {
    TPosParaForm& dialog = Open("Card.set", CardParamImage{});
    EXPECT_EQ(dialog.windowTitle(), "Card");

    // Each button's caption and checked state at opening; the table covers the controls of every
    // page, the hidden ones too, since findChild reaches them whether shown or not.
    const struct {
        const char* name;
        const char* text;
        bool checked;
    } buttons[] = {
        {"OkBitBtn", "OK", false}, {"CacelBitBtn", "Cancel", false},
        {"EditChkBtn", "パラメータ変更", false}, {"TempChkBox", "ファイルへの保存無", false},
        {"CardRBtn1", "パラメータ１", true}, {"CardRBtn2", "パラメータ2", false},
        {"IDmRBtn1", "IDm", true}, {"BlockRBtn1", "Block Area", false},
        {"NormalRBtn1", "標準", true}, {"SsfcRBtn1", "SSFC", false},
        {"SsfcChkBox", "IDに再発行回数を含む", false},
        {"MifUidRBtn", "UID", true}, {"MifDataRBtn", "Block Area", false},
        {"MifStandardChkBox1", "4バイト", true}, {"MifUltraChkBox1", "7バイト", true},
        {"TATypeRBtn1", "mifare", true}, {"TATypeRBtn2", "SLE55R", false},
        {"MifAuthNoRBtn", "無", true}, {"MifKeyARBtn", "KeyA", false},
        {"MifKeyBRBtn", "KeyB", false}, {"ICUidRBtn", "UID", true},
        {"ICDataRBtn", "Block Area", false}, {"ReadMultiRBtn", "ReadMultipleBlock", true},
        {"ReadSingleRBtn", "ReadSingleBlock", false}, {"ICOptionFlagCBox", "オプションフラグ", false},
    };
    // Find only records a missing control; the ASSERT stops here before text() would be called
    // through a null pointer.
    for (const auto& b : buttons) {
        auto* button = Find<QAbstractButton>(b.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromUtf8(b.text)) << b.name;
        EXPECT_EQ(button->isChecked(), b.checked) << b.name;
    }
    // In view mode TempChkBox stays disabled; EditModeSwitchesPanelsAndStatus shows it enabled
    // once edit mode is on.
    EXPECT_FALSE(Find<QCheckBox>("TempChkBox")->isEnabled());
    EXPECT_FALSE(OwnEnabled(Find<QRadioButton>("SsfcRBtn1")));  // no SSFC flag

    // Titles are compared after decoding from UTF-8, so half-width and full-width forms of the
    // same word count as different texts.
    const struct {
        const char *name, *title;
    } groups[] = {
        {"FeliCaGrBox", "FeliCa"}, {"MifareGrBox", "TypeA"}, {"IcGrBox", "ISO15693"},
        {"NoneGrBox", "無効"}, {"GroupBox1", "固定ﾃﾞｰﾀ長"}, {"BlockGrBox10", "第一リード領域"},
        {"BlockGrBox11", "第二リード領域"}, {"SsfcGrBox", "SSFC"},
        {"MifBlockGrBox10", "第一リード領域"}, {"MifBlockGrBox11", "第二リード領域"},
        {"IcParaGrBox", "カードパラメータ"}, {"ISOBlockGrBox10", "第一リード領域"},
        {"ISOBlockGrBox11", "第二リード領域"},
    };
    for (const auto& g : groups) {
        EXPECT_EQ(Find<QGroupBox>(g.name)->title(), QString::fromUtf8(g.title)) << g.name;
    }

    // Each combo box's items and its current index at opening, where -1 is no item chosen; every
    // combo is also checked to be non-editable, so only the listed choices can be picked.
    const struct {
        const char* name;
        QStringList items;
        int selected;
    } lists[] = {
        {"SelCardTypeCBox", {"FeliCa", "TypeA(mifare)"}, -1},  // unused entry: "item 2"
        {"SelCardTypeCBox2", {"FeliCa", "TypeA(mifare)", "(無効)"}, 2},
        {"CCodeCombBox1", {"無変換", "(無効)", "ｺｰﾄﾞ：0~9,A~F", "ｺｰﾄﾞ：0~9"}, 2},
        {"MifCodeCombBox", {"無変換", "（無効）", "0~9,A~F", "0~9"}, 2},
        {"ICCodeCombBox", {"無変換", "(無効)", "0~9,A~F", "0~9"}, 2},
        {"SsfcCBox1", {"ID", "会社コード"}, 0},
        {"SsfcCBox2", {"ID", "会社コード", "（無効）"}, 2},
        {"ICBlkSizeCBox", {"4bytes", "8bytes"}, 0},
    };
    // The whole item list is compared, so an added, missing or reordered item fails, not only a
    // wrong selection.
    for (const auto& l : lists) {
        auto* list = Find<QComboBox>(l.name);
        EXPECT_EQ(Items(list), l.items) << l.name;
        EXPECT_EQ(list->currentIndex(), l.selected) << l.name;
        EXPECT_FALSE(list->isEditable()) << l.name;
    }

    // Each line edit's length limit and its text at opening; the limit is what stops a longer
    // value from being typed, e.g. 2 characters for a block number but 1 for the ISO15693 start
    // position.
    const struct {
        const char* name;
        int maxLength;
        const char* text;
    } edits[] = {
        {"CSysCodeEdit1", 4, "FFFF"}, {"ServiceCodeEdit1", 4, ""}, {"ServiceCodeEdit11", 4, ""},
        {"CDataBlkEdit10", 2, "0"}, {"CDataStartEdit10", 2, "0"}, {"CDataLenEdit10", 2, "10"},
        {"CDataBlkEdit11", 2, "0"}, {"CDataStartEdit11", 2, "0"}, {"CDataLenEdit11", 2, "0"},
        {"MifKeyBlkEdit", 2, "00"}, {"MifKeyEdit", 12, "3C5A96E1B70D"},
        {"MifDataBlkEdit10", 2, "0"}, {"MifDataStartEdit10", 2, "0"},
        {"MifDataLenEdit10", 2, "10"}, {"MifDataBlkEdit11", 2, "0"},
        {"MifDataStartEdit11", 2, "0"}, {"MifDataLenEdit11", 2, "0"}, {"ICAfiEdit", 2, "00"},
        {"ICDataBlkEdit10", 2, "0"}, {"ICDataStartEdit10", 1, "0"}, {"ICDataLenEdit10", 2, "10"},
        {"ICDataBlkEdit11", 2, "0"}, {"ICDataStartEdit11", 1, "0"}, {"ICDataLenEdit11", 2, "0"},
        {"PosOutDtEdit1", 2, "0"}, {"PosOutDtEdit2", 2, "0"},
    };
    for (const auto& e : edits) {
        auto* edit = Find<QLineEdit>(e.name);
        EXPECT_EQ(edit->maxLength(), e.maxLength) << e.name;
        EXPECT_EQ(edit->text(), QString::fromUtf8(e.text)) << e.name;
    }
    // The Mifare key edit echoes as a password and is hidden, while its text still holds the
    // twelve hex digits checked in the table above.
    EXPECT_EQ(Find<QLineEdit>("MifKeyEdit")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(Find<QLineEdit>("MifKeyEdit")->isHidden());
    // MifDataBlkEdit10 is disabled by its own attribute and read-only at opening; OwnEnabled looks
    // past the panel that disables it in view mode.
    EXPECT_FALSE(OwnEnabled(Find<QLineEdit>("MifDataBlkEdit10")));
    EXPECT_TRUE(Find<QLineEdit>("MifDataBlkEdit10")->isReadOnly());

    // A set keeps each text once, so the loop checks that every expected caption is present on
    // some label, not how many labels carry it.
    std::set<QString> labels;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) labels.insert(label->text());
    for (const char* text : {
             "カード読み取りパラメータ一覧", "パラメータの表示／設定",
             "カードパラメータは、最大二種類まで設定可能です。", "対象カード",
             "パラメータを変更／追加する場合は、本ボタンをクリック【OKボタンで確定】",
             "読み取り対象", "フォーマット", "システムコード", "（HEX)", "コード変換",
             "【注意】IDmは、”0~9,A~F”変換を選択\nして下さい。", "サービスコード１", "第一,二領域",
             "サービスコード２", "第ニ領域", "(不要時は0を入力)", "開始ブロック番号", "0～",
             "データ開始位置", "0～15", "データ長", "1～64", "第一リード領域", "第ニリード領域",
             "セキュリティ有領域では、サービスコードに0を入力", "有効なUID長", "カード種",
             "     認証", "認証ブロック", "（通し番号)", "Key", "ブロック番号", "1～16",
             "【参考】 UltraLight は7ByteUID,認証無 ", "AFI",
             "対象カードの仕様に合わせて設定して下さい。", "ブロックリード時のコマンドを選択",
             "【注意】タグによってはReadMultipleBlockに非対応", "ブロックサイズ", "0～3",
             "パラメータファイルが選択されていません。", "出力ﾃﾞｰﾀ長固定（右詰）",
             "設定しない場合は、0を入力"}) {
        EXPECT_EQ(labels.count(QString::fromUtf8(text)), 1u) << text;
    }
    // Memo1 must sit inside CodeChangePanel, so that it is shown and hidden along with that panel.
    EXPECT_EQ(Find<QWidget>("Memo1")->parentWidget()->objectName(), "CodeChangePanel");
    EXPECT_TRUE(Find<QWidget>("Panel1")->isHidden());
    EXPECT_FALSE(Find<QWidget>("Panel2")->isEnabled());
    EXPECT_EQ(Find<QWidget>("ReadMultiRBtn")->toolTip(), "複数ブロックリード");
    EXPECT_EQ(Find<QWidget>("ReadSingleRBtn")->toolTip(), "単ブロックリード");
    EXPECT_EQ(Find<QWidget>("MifBlockGrBox11")->toolTip(), "第一領域と同一セクタのブロック");

    // A file chooser only: no edit controls, the parameters shown but not editable.
    EXPECT_EQ(Find<QStatusBar>("StatusBar1")->currentMessage(),
              "パラメータファイルを選択してください");
    // Neither edit panel is shown while no file is selected, and the parameter panel is disabled,
    // leaving only the file choice.
    EXPECT_TRUE(Find<QWidget>("EditPanel")->isHidden());
    EXPECT_TRUE(Find<QWidget>("EditViewPanel")->isHidden());
    EXPECT_FALSE(Find<QWidget>("ViewParaPanel")->isEnabled());
    for (const char* page : {"FeliCaGrBox", "MifareGrBox", "IcGrBox"}) {
        EXPECT_TRUE(Find<QWidget>(page)->isHidden()) << page;
    }
    // With no image read from a file, only the NoneGrBox page shows; a card page appears once an
    // entry of its kind is shown.
    EXPECT_FALSE(Find<QWidget>("NoneGrBox")->isHidden());
}

// The flags given at opening are kept unchanged in CardDialogFlags (0xC0 | 0x01 is 0xC1); with
// them SsfcRBtn1 is enabled and the first card-type list gains a third item, while the second list
// stays as it was.
TEST_F(CardDialogTest, FlagsOfferSsfcAndIso15693) {
    Open("", CardParamImage{}, 0xC0 | 0x01);
    EXPECT_TRUE(OwnEnabled(Find<QRadioButton>("SsfcRBtn1")));
    EXPECT_EQ(Items(Find<QComboBox>("SelCardTypeCBox")),
              (QStringList{"FeliCa", "TypeA(mifare)", "ISO15693"}));
    EXPECT_EQ(Items(Find<QComboBox>("SelCardTypeCBox2")),
              (QStringList{"FeliCa", "TypeA(mifare)", "(無効)"}));
    EXPECT_EQ(dialog_->CardDialogFlags, 0xC1);
}

// card.txt lacks the card-parameter extension, so the list stays empty; OK then shows the no-file
// message through the queued answers, keeps the dialog visible and leaves result 0.
TEST_F(CardDialogTest, WithoutSetFilesOkReportsNoFileAndStaysOpen) {
    WriteSet("card.txt", SampleImage(kFelicaIdm));
    TPosParaForm& dialog = Open("Card.set", SampleImage(kFelicaIdm));
    EXPECT_EQ(Find<QListWidget>("ListBox1")->count(), 0);
    EXPECT_TRUE(Find<QWidget>("EditPanel")->isHidden());
    // The given Card.set names no listed file, so no file name is taken from it.
    EXPECT_EQ(dialog.FileName, "");
    dialog.show();
    QTest::mouseClick(Find<QPushButton>("OkBitBtn"), Qt::LeftButton);
    EXPECT_EQ(answers_.Texts(), std::vector<QString>{"ファイルが選択されていません"});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
}

// The folder handed to the constructor does not exist: the list is empty and ListParamFiles gives
// -1 for it, while the scratch folder, which holds no set file, gives 0.
TEST_F(CardDialogTest, FolderThatCannotBeListed) {
    dialog_ = std::make_unique<TPosParaForm>("Card.set", CardParamImage{}, 0, Folder() + "none/");
    EXPECT_EQ(Find<QListWidget>("ListBox1")->count(), 0);
    EXPECT_EQ(dialog_->ListParamFiles(Folder() + "none/"), -1);
    EXPECT_EQ(dialog_->ListParamFiles(Folder()), 0);
}

// A name that matches a listed file only without regard to case names another file here: the
// image the program works with did not come from the listed one (its read failed at start, when
// no file of that spelling exists), so the dialog reads the listed file before showing it under
// its name.
TEST_F(CardDialogTest, GivenNameMatchesListedFileWithoutRegardToCase) {
    // The caller's image and the file's differ in entry 0 (a FeliCa block entry against a Mifare
    // UID entry), so the work image tells whether the listed file was read or the caller's image
    // kept.
    const CardParamImage caller = SampleImage(kFelicaBlock);
    const CardParamImage file = SampleImage(kMifareUid);
    WriteSet("Card.set", file);
    // other.SET is listed, so the extension matches without regard to case; notes.txt is not
    // listed.
    WriteSet("other.SET", SampleImage(kFelicaIdm));
    WriteSet("notes.txt", SampleImage(kFelicaIdm));
    TPosParaForm& dialog = Open("CARD.SET", caller);
    auto* list = Find<QListWidget>("ListBox1");
    QStringList files = ListedFiles(list);
    files.sort();
    EXPECT_EQ(files, (QStringList{"Card.set", "other.SET"}));
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems().front()->text(), "Card.set");
    EXPECT_EQ(dialog.FileName, "Card.set");  // as the list spells it
    // Here EditPanel and EditViewPanel show; with card.set as the only file
    // (LowerCaseCardSetGivesNoEditControls) they stay hidden.
    EXPECT_FALSE(Find<QWidget>("EditPanel")->isHidden());
    EXPECT_FALSE(Find<QWidget>("EditViewPanel")->isHidden());
    EXPECT_FALSE(Find<QWidget>("MifareGrBox")->isHidden());
    // Hex is given 244 bytes of each image, so only that span of the two images is compared.
    EXPECT_EQ(Hex(dialog.WorkImage.Data(), 244), Hex(file.Data(), 244));

    dialog.show();
    QTest::mouseClick(Find<QPushButton>("OkBitBtn"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), kResultOk);
    CardParamImage image{};
    std::string name;
    // TakeResult gives 0 when nothing was saved; the tests that save through OK get 1.
    EXPECT_EQ(dialog.TakeResult(image, name), 0);
    EXPECT_EQ(name, "Card.set");
    EXPECT_EQ(Hex(image.Data(), 244), Hex(file.Data(), 244));
}

// The program could not read its file at start ("FILE=card.set" from Windows beside Card.set,
// or a file it could not read then) and works with an empty image: the dialog shows the selected
// file's own entries, or its read error, never the empty image under the file's name, and a save
// keeps every entry and the reader keys the file holds.
TEST_F(CardDialogTest, AFileTheProgramsImageDidNotComeFromIsReadBeforeItIsShown) {
    // Two routes lead to reading the file first: a given name spelled otherwise than the file, and
    // the exact name with the caller's image marked NotOfTheFile; both must show Card.set's own
    // entries.
    const CardParamImage file = SampleImage(kFelicaBlock, kMifareUid);
    const struct {
        const char* given;
        tapwedge::app::CallerImage caller;
    } cases[] = {{"card.set", tapwedge::app::CallerImage::OfTheFile},
                 {"Card.set", tapwedge::app::CallerImage::NotOfTheFile}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // Card.set is written again each round, since the round before saved an edit into it and
        // then overwrote it with junk.
        WriteSet("Card.set", file);
        TPosParaForm& dialog = Open(c.given, CardParamImage{}, 0, c.caller);
        EXPECT_EQ(dialog.FileName, "Card.set");
        EXPECT_EQ(Hex(dialog.WorkImage.Data(), 244), Hex(file.Data(), 244));
        EXPECT_FALSE(Find<QWidget>("FeliCaGrBox")->isHidden());
        // 1234 is bytes 2 and 3 of kFelicaBlock (0x12, 0x34) shown in hex: entry 0 came from the
        // file, not from the empty caller image.
        EXPECT_EQ(Find<QLineEdit>("CSysCodeEdit1")->text(), "1234");
        EXPECT_EQ(Find<QComboBox>("SelCardTypeCBox2")->currentIndex(), 1);  // entry 1: Type A

        // The edit goes through the controls and is confirmed under the queued name Card.set, so
        // the file is overwritten; every byte but the changed length must stay as the file had it,
        // reader keys included.
        Find<QCheckBox>("EditChkBtn")->setChecked(true);
        Find<QLineEdit>("CDataLenEdit10")->setText("6");
        answers_.Inputs.push_back({true, "Card.set"});
        dialog.OkBitBtnClick();
        ASSERT_EQ(dialog.result(), kResultOk);
        CardParamImage expected = file;
        // Typing 6 into CDataLenEdit10 must reach exactly the first area's length of entry 0 and
        // nothing else.
        expected.Entries[0].Areas[0].Length = 6;
        EXPECT_EQ(Hex(ReadSet("Card.set").Data(), 244), Hex(expected.Data(), 244));

        // A file that cannot be read shows its error, and OK refuses it.
        std::ofstream(Folder() + "Card.set", std::ios::binary) << std::string(256, 'x');
        // 256 bytes of 'x' under the same name cannot be read as a card-parameter file, so the
        // dialog shows the read error and takes no file name.
        TPosParaForm& unreadable = Open(c.given, CardParamImage{}, 0, c.caller);
        EXPECT_EQ(Find<QStatusBar>("StatusBar1")->currentMessage(), "パラメータ読み取りエラー");
        EXPECT_EQ(unreadable.FileName, "");
        // The message boxes are cleared so that Texts holds only the message of this refused OK.
        answers_.Boxes.clear();
        unreadable.OkBitBtnClick();
        EXPECT_EQ(unreadable.result(), 0);
        EXPECT_EQ(answers_.Texts(), std::vector<QString>{"パラメータ読み取りエラー"});
    }
}

// A lower-case card.set is listed and taken as the file name, yet the edit panels stay hidden,
// unlike a file spelled Card.set.
TEST_F(CardDialogTest, LowerCaseCardSetGivesNoEditControls) {
    WriteSet("card.set", SampleImage(kFelicaIdm));
    TPosParaForm& dialog = Open("card.set", SampleImage(kFelicaIdm));
    EXPECT_EQ(ListedFiles(Find<QListWidget>("ListBox1")), QStringList{"card.set"});
    EXPECT_EQ(dialog.FileName, "card.set");
    EXPECT_TRUE(Find<QWidget>("EditPanel")->isHidden());
    EXPECT_TRUE(Find<QWidget>("EditViewPanel")->isHidden());
}

// Three given names that select nothing: a missing file, a path, which matches no listed name, and
// an empty name; each refused OK adds one message, three in all.
TEST_F(CardDialogTest, GivenNameNotListedSelectsNothing) {
    WriteSet("Card.set", SampleImage(kFelicaIdm));
    for (const char* given : {"gone.set", "/elsewhere/Card.set", ""}) {
        TPosParaForm& dialog = Open(given, SampleImage(kFelicaIdm));
        EXPECT_TRUE(Find<QListWidget>("ListBox1")->selectedItems().isEmpty()) << given;
        EXPECT_EQ(dialog.FileName, "") << given;
        dialog.OkBitBtnClick();
        EXPECT_EQ(dialog.result(), 0) << given;
    }
    EXPECT_EQ(answers_.Texts().size(), 3u);
}

// The loaded image differs from Card.set's in its entries, Width1 and a Tail byte, so the
// comparison below proves the whole image was replaced by the clicked file's.
TEST_F(CardDialogTest, ClickingAFileLoadsAndShowsIt) {
    CardParamImage loaded = SampleImage(kMifareUid, kFelicaBlock);
    loaded.Width1 = 12;
    loaded.Tail[0] = 0x42;  // a loaded file replaces all 244 bytes
    WriteSet("Card.set", SampleImage(kFelicaIdm));
    WriteSet("b.set", loaded);
    TPosParaForm& dialog = Open("Card.set", SampleImage(kFelicaIdm));
    ClickFile("b.set");
    EXPECT_EQ(dialog.FileName, "b.set");
    EXPECT_EQ(Hex(dialog.WorkImage.Data(), 244), Hex(loaded.Data(), 244));
    EXPECT_FALSE(Find<QWidget>("MifareGrBox")->isHidden());
    // The first card-type list follows entry 0, kMifareUid, shown as item 1, TypeA(mifare).
    EXPECT_EQ(Find<QComboBox>("SelCardTypeCBox")->currentIndex(), 1);
    EXPECT_EQ(Find<QComboBox>("SelCardTypeCBox2")->currentIndex(), 0);  // entry 1 is FeliCa
    // The width fields show the image's Width1 (12) and Width2 (4, from SampleImage).
    EXPECT_EQ(Find<QLineEdit>("PosOutDtEdit1")->text(), "12");
    EXPECT_EQ(Find<QLineEdit>("PosOutDtEdit2")->text(), "4");

    // OK in view mode hands back b.set's image unchanged under its own name.
    QTest::mouseClick(Find<QPushButton>("OkBitBtn"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), kResultOk);
    CardParamImage image{};
    std::string name;
    EXPECT_EQ(dialog.TakeResult(image, name), 0);
    EXPECT_EQ(name, "b.set");
    EXPECT_EQ(Hex(image.Data(), 244), Hex(loaded.Data(), 244));
}

// Every click on a file loads it, also on the file already selected: after a change kept in
// memory the file's own contents come back.
TEST_F(CardDialogTest, AClickOnTheSelectedFileLoadsIt) {
    WriteSet("Card.set", SampleImage(kFelicaIdm));
    WriteSet("b.set", SampleImage(kMifareUid));
    // The caller's image (kFelicaBlock) differs from the file's (kFelicaIdm), so what the pages
    // show tells which of the two is in use.
    TPosParaForm& dialog = Open("Card.set", SampleImage(kFelicaBlock));
    auto* list = Find<QListWidget>("ListBox1");
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(Find<QLineEdit>("CSysCodeEdit1")->text(), "1234");  // matched, not loaded
    // Clicking the item that is already selected must still read the file: the system code becomes
    // FFFF, kFelicaIdm's bytes 2 and 3.
    ClickFile("Card.set");
    EXPECT_EQ(Hex(dialog.WorkImage.Data(), 244), Hex(SampleImage(kFelicaIdm).Data(), 244));
    EXPECT_EQ(Find<QLineEdit>("CSysCodeEdit1")->text(), "FFFF");

    // Changed in memory, then clicked again.
    Find<QCheckBox>("EditChkBtn")->setChecked(true);
    Find<QLineEdit>("CSysCodeEdit1")->setText("0003");
    // Switching to parameter 2 and back stores the page into entry 0 of WorkImage, so the typed
    // 0003 is in memory before the next click.
    Find<QRadioButton>("CardRBtn2")->setChecked(true);
    Find<QRadioButton>("CardRBtn1")->setChecked(true);
    ASSERT_EQ(dialog.WorkImage.Entries[0].SystemCode(), 0x0003);
    // The second click on the same file discards the change kept in memory and brings back the
    // file's own system code.
    ClickFile("Card.set");
    EXPECT_EQ(dialog.WorkImage.Entries[0].SystemCode(), 0xFFFF);
    EXPECT_EQ(Find<QLineEdit>("CSysCodeEdit1")->text(), "FFFF");

    // A click on another file loads it, and so does a selection moved with the keys.
    ClickFile("b.set");
    EXPECT_EQ(dialog.FileName, "b.set");
    const int cardRow = list->row(list->findItems("Card.set", Qt::MatchExactly).front());
    // setCurrentRow moves the selection without a mouse click, as the arrow keys do, and must load
    // Card.set as well.
    list->setCurrentRow(cardRow);
    EXPECT_EQ(dialog.FileName, "Card.set");
}

// A file that cannot be read is selected like any other, says so, and shows nothing under its
// name: the pages keep the last image read, OK refuses while it is selected, and the next file
// is one key press further.
TEST_F(CardDialogTest, AFileThatCannotBeLoadedIsSelectedAndOkRefusesIt) {
    WriteSet("Card.set", SampleImage(kFelicaIdm));
    WriteSet("good.set", SampleImage(kMifareUid));
    {
        // Two unreadable files of different lengths, 256 and 100 bytes of 'x', so that both are
        // refused the same way.
        std::ofstream(Folder() + "bad.set", std::ios::binary) << std::string(256, 'x');
        std::ofstream(Folder() + "short.set", std::ios::binary) << std::string(100, 'x');
    }
    // gone.set is not listed, so nothing is selected at opening and bad.set is the first file
    // clicked.
    TPosParaForm& dialog = Open("gone.set", SampleImage(kFelicaBlock));
    auto* list = Find<QListWidget>("ListBox1");
    auto* status = Find<QStatusBar>("StatusBar1");
    ClickFile("bad.set");
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems().front()->text(), "bad.set");
    EXPECT_EQ(status->currentMessage(), "パラメータ読み取りエラー");
    // No file was ever read, so FileName stays empty and OK must refuse.
    EXPECT_EQ(dialog.FileName, "");
    dialog.OkBitBtnClick();
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(answers_.Texts(), std::vector<QString>{"パラメータ読み取りエラー"});

    ClickFile("good.set");
    // A readable file replaces the read error with the view-mode prompt again.
    EXPECT_EQ(status->currentMessage(), "パラメータファイルを選択してください");
    // The image of good.set is kept to prove that clicking an unreadable file leaves the last
    // image read in WorkImage.
    const CardParamImage shown = dialog.WorkImage;
    for (const char* name : {"bad.set", "short.set"}) {
        // The message is cleared first, so a read error seen next comes from this click, not from
        // an earlier one.
        status->clearMessage();
        ClickFile(name);
        EXPECT_EQ(status->currentMessage(), "パラメータ読み取りエラー") << name;
        ASSERT_EQ(list->selectedItems().size(), 1) << name;
        EXPECT_EQ(list->selectedItems().front()->text(), name) << name;
        // FileName keeps good.set, the last file read, never the unreadable name.
        EXPECT_NE(dialog.FileName, name);
        EXPECT_EQ(Hex(dialog.WorkImage.Data(), 244), Hex(shown.Data(), 244)) << name;
        EXPECT_FALSE(Find<QWidget>("ViewParaPanel")->isEnabled()) << name;
    }
    // Card.set is removed after the listing, so the list still holds it and the click reaches a
    // missing file.
    std::filesystem::remove(Folder() + "Card.set");
    ClickFile("Card.set");  // listed, but gone by now
    EXPECT_EQ(list->selectedItems().front()->text(), "Card.set");
    EXPECT_EQ(status->currentMessage(), "パラメータ読み取りエラー");
    dialog.OkBitBtnClick();
    EXPECT_EQ(dialog.result(), 0);
    // Two messages in all: the first came from the OK refused on bad.set, the second from this
    // one.
    EXPECT_EQ(answers_.Texts().size(), 2u);
    EXPECT_EQ(answers_.Texts().back(), "パラメータ読み取りエラー");

    // Moving to a readable file lets OK through again, and that file's image and name are handed
    // back.
    ClickFile("good.set");
    dialog.OkBitBtnClick();
    EXPECT_EQ(dialog.result(), kResultOk);
    CardParamImage image{};
    std::string name;
    dialog.TakeResult(image, name);
    EXPECT_EQ(name, "good.set");
    EXPECT_EQ(Hex(image.Entries[0]), Hex(kMifareUid));
}

// The arrow keys walk the whole list, across a file that cannot be read.
TEST_F(CardDialogTest, ArrowKeysWalkAcrossAFileThatCannotBeRead) {
    // Two of the five files cannot be read; the walk below checks each row in whatever order the
    // list gives.
    WriteSet("a.set", SampleImage(kMifareUid));
    WriteSet("c.set", SampleImage(kFelicaBlock));
    WriteSet("e.set", SampleImage(kFelicaIdm));
    std::ofstream(Folder() + "b.set", std::ios::binary) << std::string(256, 'x');
    std::ofstream(Folder() + "d.set", std::ios::binary) << std::string(10, 'x');
    TPosParaForm& dialog = Open("", SampleImage(kFelicaIdm));
    auto* list = Find<QListWidget>("ListBox1");
    auto* status = Find<QStatusBar>("StatusBar1");
    ASSERT_EQ(list->count(), 5);
    // The first row is clicked so that the list has a current row and a loaded file before the
    // arrow keys are pressed.
    ClickFile(list->item(0)->text());
    list->setFocus();
    for (int row = 0; row < list->count(); ++row) {
        if (row > 0) QTest::keyClick(list, Qt::Key_Down);
        const std::string name = list->item(row)->text().toStdString();
        SCOPED_TRACE(name);
        ASSERT_EQ(list->currentRow(), row);
        ASSERT_EQ(list->selectedItems().size(), 1);
        EXPECT_EQ(list->selectedItems().front()->text().toStdString(), name);
        // The fixture's own read tells which files are readable (Flags 0xEE marks a failure),
        // independent of what the dialog did.
        const bool readable = ReadSet(name).Flags != 0xEE;
        if (readable) {
            EXPECT_EQ(dialog.FileName, name);
            EXPECT_EQ(Hex(dialog.WorkImage.Data(), 244), Hex(ReadSet(name).Data(), 244));
            EXPECT_NE(status->currentMessage(), "パラメータ読み取りエラー");
        } else {
            EXPECT_NE(dialog.FileName, name);
            EXPECT_EQ(status->currentMessage(), "パラメータ読み取りエラー");
        }
    }
    // And back up again.
    for (int row = list->count() - 2; row >= 0; --row) {
        QTest::keyClick(list, Qt::Key_Up);
        EXPECT_EQ(list->currentRow(), row);
    }
}

// A named pipe is no card-parameter file: it is not listed, and a listed file that has become
// one by the time it is clicked is refused at once instead of freezing the program until
// someone writes to the pipe.
TEST_F(CardDialogTest, ANamedPipeIsNotListedAndAClickOnOneReturnsAtOnce) {
    WriteSet("Card.set", SampleImage(kFelicaIdm));
    WriteSet("x.set", SampleImage(kMifareUid));
    // The pipe carries the .set extension, yet it must not be listed.
    ASSERT_EQ(::mkfifo((Folder() + "pipe.set").c_str(), 0600), 0);
    TPosParaForm& dialog = Open("Card.set", SampleImage(kFelicaIdm));
    QStringList files = ListedFiles(Find<QListWidget>("ListBox1"));
    files.sort();
    EXPECT_EQ(files, (QStringList{"Card.set", "x.set"}));

    // x.set is listed as a regular file and then replaced by a pipe, so the click reaches a pipe
    // that the listing never saw.
    std::filesystem::remove(Folder() + "x.set");
    ASSERT_EQ(::mkfifo((Folder() + "x.set").c_str(), 0600), 0);
    {
        // The guard's scope covers only the click, so a wait for a writer of the pipe is caught
        // there.
        const tapwedge::test::BlockingGuard guard;
        ClickFile("x.set");
        EXPECT_FALSE(guard.Fired()) << "the click waited for a writer of the pipe";
    }
    EXPECT_EQ(Find<QStatusBar>("StatusBar1")->currentMessage(), "パラメータ読み取りエラー");
    // FileName stays Card.set, the file matched at opening, after the refused pipe.
    EXPECT_EQ(dialog.FileName, "Card.set");
}

// Names that differ only in case are different files: the one spelled as the program uses it
// is selected, whichever the folder lists first.
TEST_F(CardDialogTest, TheFileInUseIsSelectedAmongNamesThatDifferOnlyInCase) {
    // Four names that differ only in case all exist as separate files; each given spelling must
    // select exactly its own item.
    const char* const twins[] = {"card.set", "CARD.SET", "Card.set", "cARD.set"};
    for (const char* twin : twins) WriteSet(twin, SampleImage(kFelicaIdm));
    for (const char* given : twins) {
        TPosParaForm& dialog = Open(given, SampleImage(kMifareUid));
        auto* list = Find<QListWidget>("ListBox1");
        ASSERT_EQ(list->selectedItems().size(), 1) << given;
        EXPECT_EQ(list->selectedItems().front()->text(), given);
        EXPECT_EQ(dialog.FileName, given);
        // OK in view mode hands back the exact spelling given, never one of the twins.
        dialog.OkBitBtnClick();
        CardParamImage image{};
        std::string name;
        dialog.TakeResult(image, name);
        EXPECT_EQ(name, given);
    }
    // Without an exact match, the first that matches without regard to case.
    TPosParaForm& dialog = Open("CaRd.SeT", SampleImage(kMifareUid));
    ASSERT_EQ(Find<QListWidget>("ListBox1")->selectedItems().size(), 1);
    EXPECT_TRUE(QString::fromStdString(dialog.FileName).compare("card.set", Qt::CaseInsensitive) == 0);
}

// OK in view mode hands back the selected file's own image, as read when it was selected, and
// never edits that were made in edit mode and then left unsaved.
TEST_F(CardDialogTest, OkInViewModeHandsBackTheSelectedFilesOwnImage) {
    WriteSet("Card.set", SampleImage(kFelicaIdm));
    WriteSet("b.set", SampleImage(kFelicaBlock));
    const CardParamImage caller = SampleImage(kFelicaIdm);
    // Three rounds: no click, so the matched caller image, and clicks on Card.set and on b.set,
    // which read those files.
    for (const char* clicked : {"", "Card.set", "b.set"}) {
        SCOPED_TRACE(clicked);
        TPosParaForm& dialog = Open("Card.set", caller);
        CardParamImage expected = caller;  // matched at opening: the image the program uses
        // Without a click the image handed back is the caller's with its Tail bytes zero; a
        // clicked file is expected as the fixture reads it.
        std::memset(expected.Tail, 0, sizeof expected.Tail);
        if (*clicked != '\0') {
            ClickFile(clicked);
            expected = ReadSet(clicked);
        }
        // An edit is made and stored into entry 0 (4321), then edit mode is left without saving;
        // OK must ignore that edit.
        Find<QCheckBox>("EditChkBtn")->setChecked(true);
        Find<QLineEdit>("CSysCodeEdit1")->setText("4321");
        Find<QRadioButton>("CardRBtn2")->setChecked(true);  // stores parameter 1
        ASSERT_EQ(dialog.WorkImage.Entries[0].SystemCode(), 0x4321);
        Find<QCheckBox>("EditChkBtn")->setChecked(false);
        dialog.OkBitBtnClick();
        ASSERT_EQ(dialog.result(), kResultOk);
        CardParamImage image{};
        std::string name;
        EXPECT_EQ(dialog.TakeResult(image, name), 0);
        // OK in view mode hands back a file's image, not a change kept in memory.
        EXPECT_FALSE(dialog.KeptOnlyInMemory());
        // Without a click the name is the one given at opening.
        EXPECT_EQ(name, *clicked != '\0' ? clicked : "Card.set");
        EXPECT_EQ(Hex(image.Data(), 244), Hex(expected.Data(), 244));
    }
}

// A change kept only in memory is no file: OK in view mode without a file selected says so
// instead of closing and losing the mark.
TEST_F(CardDialogTest, OkInViewModeWithoutAFileAfterAChangeKeptInMemory) {
    WriteSet("Card.set", SampleImage(kFelicaIdm));
    CardParamImage caller = SampleImage(kFelicaBlock);
    // With caller Flags 0x80 the dialog opens on a change kept in memory, TempChkBox checked and
    // no file selected.
    caller.Flags = 0x80;
    TPosParaForm& dialog = Open("Card.set", caller);
    ASSERT_TRUE(Find<QCheckBox>("TempChkBox")->isChecked());
    Find<QCheckBox>("EditChkBtn")->setChecked(false);
    dialog.OkBitBtnClick();
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(answers_.Texts(), std::vector<QString>{"ファイルが選択されていません"});
    // No name is asked for: the refusal comes before any save.
    EXPECT_TRUE(answers_.InputPrompts.empty());
}

TEST_F(CardDialogTest, TemporaryChangeOpensInEditModeAndHandsBackUnsaved) {
    WriteSet("Card.set", SampleImage(kFelicaIdm));
    CardParamImage caller = SampleImage(kFelicaBlock);
    caller.Flags = 0x80;
    TPosParaForm& dialog = Open("Card.set", caller);
    // Card.set is listed and given, yet not selected: the kept change shown is not that file's
    // image.
    EXPECT_TRUE(Find<QListWidget>("ListBox1")->selectedItems().isEmpty());
    EXPECT_EQ(dialog.FileName, "");
    EXPECT_TRUE(Find<QCheckBox>("EditChkBtn")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("TempChkBox")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("TempChkBox")->isEnabled());
    EXPECT_TRUE(Find<QWidget>("ViewParaPanel")->isEnabled());
    EXPECT_EQ(Find<QStatusBar>("StatusBar1")->currentMessage(), "一時的に変更されたパラメータです");

    dialog.OkBitBtnClick();
    EXPECT_EQ(dialog.result(), kResultOk);
    EXPECT_TRUE(answers_.InputPrompts.empty());
    EXPECT_EQ(Hex(ReadSet("Card.set").Entries[0]), Hex(kFelicaIdm));  // not written
    CardParamImage image{};
    // The name starts as "x" to show that TakeResult overwrites it.
    std::string name = "x";
    EXPECT_EQ(dialog.TakeResult(image, name), 0);
    EXPECT_EQ(name, "Card.set");  // the file in use, which a change kept in memory keeps
    EXPECT_EQ(image.Flags, 0x80);  // carried as it came
    EXPECT_EQ(Hex(image.Entries[0]), Hex(kFelicaBlock));
}

// A change kept only in memory leaves the program on the file it uses, however often it is
// confirmed: the dialog opens on the kept change with no file selected, and OK hands back the
// name of the file in use again, listed or not, never an empty one.
TEST_F(CardDialogTest, EveryConfirmationOfAKeptChangeKeepsTheFileInUse) {
    // Two files in use, one listed and one missing; each gets three rounds in which the image
    // handed back is fed into the next opening.
    WriteSet("Card.set", SampleImage(kFelicaIdm));
    WriteSet("other.set", SampleImage(kFelicaBlock));
    for (const char* inUse : {"other.set", "gone.set"}) {
        SCOPED_TRACE(inUse);
        CardParamImage image = SampleImage(kFelicaBlock);
        for (const char* typed : {"0003", "0004", "0005"}) {
            TPosParaForm& dialog = Open(inUse, image);
            Find<QCheckBox>("EditChkBtn")->setChecked(true);
            Find<QCheckBox>("TempChkBox")->setChecked(true);
            Find<QLineEdit>("CSysCodeEdit1")->setText(typed);
            dialog.OkBitBtnClick();
            ASSERT_EQ(dialog.result(), kResultOk);
            std::string name;
            EXPECT_EQ(dialog.TakeResult(image, name), 0);
            EXPECT_TRUE(dialog.KeptOnlyInMemory());
            EXPECT_EQ(name, inUse) << typed;
            image.Flags |= CardParamImage::kTemporaryChange;  // as the program marks it
        }
        // Only the last typed value survives: each round started from the image the round before
        // handed back.
        EXPECT_EQ(image.Entries[0].SystemCode(), 0x0005);
    }
    EXPECT_TRUE(answers_.InputPrompts.empty());
    // other.set is never written by any of the rounds.
    EXPECT_EQ(Hex(ReadSet("other.set").Entries[0]), Hex(kFelicaBlock));
}

// A name the folder gives that is no UTF-8 (Shift-JIS from a Windows archive: カード.set) is
// listed as well as it can be shown, and kept byte for byte: chosen, loaded, offered and saved
// to under the bytes the folder gave, never to a second file whose name looks the same.
TEST_F(CardDialogTest, AFileNamedInShiftJisIsSavedInPlace) {
    const std::string shiftJis = "\x83\x4A\x81\x5B\x83\x68.set";
    // decodeName gives the text the list shows for these bytes; the list is compared with that
    // text, while FileName is compared with the raw bytes.
    const QString shown = QFile::decodeName(shiftJis.c_str());
    WriteSet("Card.set", SampleImage(kFelicaIdm));
    QStringList offered;
    // The input-box hook records the offered name and accepts it unchanged, so the save goes to
    // whatever name the dialog proposes.
    tapwedge::app::SetInputBoxHook([&](const QString&, const QString&, QString& text, int) {
        offered << text;  // accepted as offered
        return true;
    });
    // Two routes to the same file: the name given at opening, and an empty name followed by a
    // click on the list item.
    for (const char* given : {"\x83\x4A\x81\x5B\x83\x68.set", ""}) {
        SCOPED_TRACE(*given == '\0' ? "clicked" : "in use");
        // The file is written again each round, since the round before saved key A into it.
        WriteSet(shiftJis, SampleImage(kMifareUid));
        TPosParaForm& dialog = Open(given, SampleImage(kMifareUid));
        if (*given == '\0') ClickFile(shown);
        auto* list = Find<QListWidget>("ListBox1");
        ASSERT_EQ(list->selectedItems().size(), 1);
        EXPECT_EQ(list->selectedItems().front()->text(), shown);
        EXPECT_EQ(dialog.FileName, shiftJis);
        Find<QCheckBox>("EditChkBtn")->setChecked(true);
        // Key A is chosen so that the saved file differs from kMifareUid and the save can be seen.
        Find<QRadioButton>("MifKeyARBtn")->setChecked(true);
        dialog.OkBitBtnClick();
        ASSERT_EQ(dialog.result(), kResultOk);
        EXPECT_EQ(offered.back(), shown);
        EXPECT_EQ(dialog.FileName, shiftJis);
        CardParamImage image{};
        std::string name;
        // TakeResult gives 1 because the OK saved the file.
        EXPECT_EQ(dialog.TakeResult(image, name), 1);
        EXPECT_EQ(name, shiftJis);
        EXPECT_EQ(ReadSet(shiftJis).Entries[0].MifareAuthKey(), 0);  // key A: saved in place
        // The folder must hold exactly two names: a save under a re-encoded name would add a
        // third.
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
            names.insert(entry.path().filename().string());
        }
        EXPECT_EQ(names, (std::set<std::string>{"Card.set", shiftJis}));
    }
    // The hook is cleared so that later tests answer input boxes from the queued answers again.
    tapwedge::app::SetInputBoxHook({});
}

TEST_F(CardDialogTest, EditModeSwitchesPanelsAndStatus) {
    WriteSet("Card.set", SampleImage(kFelicaIdm));
    Open("Card.set", SampleImage(kFelicaIdm));
    auto* edit = Find<QCheckBox>("EditChkBtn");
    auto* status = Find<QStatusBar>("StatusBar1");
    // Each step changes the status message: edit mode on, no-save on, no-save off, edit mode off.
    edit->setChecked(true);
    EXPECT_TRUE(Find<QWidget>("ViewParaPanel")->isEnabled());
    EXPECT_TRUE(Find<QWidget>("TempChkBox")->isEnabled());
    EXPECT_TRUE(Find<QWidget>("SelCardTypeCBox")->isEnabled());
    // The second card-type list stays disabled while the first one is enabled.
    EXPECT_FALSE(Find<QWidget>("SelCardTypeCBox2")->isEnabled());
    EXPECT_EQ(status->currentMessage(), "パラメータは既存ファイルを更新または新規ファイルへ保存します");
    auto* temp = Find<QCheckBox>("TempChkBox");
    temp->setChecked(true);
    EXPECT_EQ(status->currentMessage(), "編集したパラメータは保存されません");
    temp->setChecked(false);
    EXPECT_EQ(status->currentMessage(), "編集したパラメータは、OKボタンを押せば任意のファイルへ保存可能です");
    edit->setChecked(false);
    EXPECT_FALSE(Find<QWidget>("ViewParaPanel")->isEnabled());
    EXPECT_FALSE(Find<QWidget>("TempChkBox")->isEnabled());
    EXPECT_EQ(status->currentMessage(), "パラメータファイルを選択してください");
}

// Edit mode on a dialog opened with Card.set listed.
class CardDialogEditTest : public CardDialogTest {
protected:
    // Writes Card.set with kFelicaIdm, opens on it with the caller's image and turns edit mode on;
    // since the name matches, the pages show the caller's image, not the file's.
    TPosParaForm& OpenEditing(const CardParamImage& caller, std::uint16_t flags = 0) {
        WriteSet("Card.set", SampleImage(kFelicaIdm));
        TPosParaForm& dialog = Open("Card.set", caller, flags);
        Find<QCheckBox>("EditChkBtn")->setChecked(true);
        return dialog;
    }
};

TEST_F(CardDialogEditTest, OkSavesUnderTheTypedNameWithSetExtension) {
    const struct {
        const char *typed, *saved;
    } cases[] = {{"abc", "abc.set"}, {"abc.txt", "abc.set"}, {"x.set", "x.set"},
                 {"Card", "Card.set"}};
    // A typed name ends in .set: a bare name is extended, another extension is replaced (abc.txt
    // becomes abc.set), and .set stays as it is.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TPosParaForm& dialog = OpenEditing(SampleImage(kFelicaBlock, kMifareUid));
        std::vector<QString> captions, starts;
        std::vector<int> limits;
        // The hook sees the caption, the starting text and the limit: the box must open on the
        // current file name with a 255 limit.
        tapwedge::app::SetInputBoxHook([&](const QString& caption, const QString& prompt,
                                           QString& text, int maxLength) {
            captions.push_back(caption);
            starts.push_back(text);
            limits.push_back(maxLength);
            EXPECT_EQ(prompt, "保存するファイル名：");
            text = QString::fromUtf8(c.typed);
            return true;
        });
        Find<QLineEdit>("CSysCodeEdit1")->setText("88B4");
        dialog.OkBitBtnClick();
        EXPECT_EQ(captions, std::vector<QString>{"ファイル名入力"});
        EXPECT_EQ(starts, std::vector<QString>{"Card.set"});
        EXPECT_EQ(limits, std::vector<int>{255});
        EXPECT_EQ(dialog.result(), kResultOk);
        // FileName becomes the saved name, so the dialog now works on the new file.
        EXPECT_EQ(dialog.FileName, c.saved);
        const CardParamImage saved = ReadSet(c.saved);
        EXPECT_EQ(Hex(saved.Data(), 244), Hex(dialog.WorkImage.Data(), 244));
        EXPECT_EQ(saved.Entries[0].SystemCode(), 0x88B4);
        EXPECT_EQ(Hex(saved.Entries[1]), Hex(kMifareUid));  // never shown: as it came
        EXPECT_EQ(Hex(saved.Entries[2]), Hex(SampleImage({}).Entries[2]));
        EXPECT_EQ(saved.Spare[0], 0x5A);
        EXPECT_EQ(saved.ReaderKeys.Id[0], 0x11);
        CardParamImage image{};
        std::string name;
        // TakeResult gives 1 after a save, with the saved name.
        EXPECT_EQ(dialog.TakeResult(image, name), 1);
        EXPECT_EQ(name, c.saved);
        // The hook and the dialog are dropped before the next case opens a new dialog.
        tapwedge::app::SetInputBoxHook({});
        dialog_.reset();
    }
    // No message box at all: every typed name was taken.
    EXPECT_TRUE(answers_.Boxes.empty());
}

// A name the INI file could not hold as it is, or that names no file of the folder, is refused
// with a message that names the field, and asked for again: nothing is written meanwhile.
TEST_F(CardDialogEditTest, AFileNameThatCannotBeSavedIsRefusedAndAskedForAgain) {
    const QString empty = QStringLiteral("ファイル名を入力してください。");
    const QString control = QStringLiteral("ファイル名に制御文字（改行、タブなど）は使えません。");
    const QString blanks = QStringLiteral("ファイル名の前後に空白は使えません。");
    // Empty, blank-only and a bare .set all count as no name; a slash, any control character
    // including DEL, and a leading blank each have their own message.
    const struct {
        QString typed, message;
    } refused[] = {
        {"", empty},
        {"   ", empty},
        {".set", empty},
        {"sub/x", QStringLiteral("ファイル名「sub/x」は使えません。"
                                 "\"/\" を含まないファイル名を入力してください。")},
        {"a\tb", control},
        {"pasted\nline", control},
        {"pasted\r\nline", control},
        {"bell\a", control},
        {QStringLiteral("del\x7f"), control},
        {" lead", blanks},
    };
    TPosParaForm& dialog = OpenEditing(SampleImage(kFelicaBlock));
    std::vector<QString> messages;
    // All refused names and then a good one are queued, so a single OK goes through every refusal
    // in order before saving named.set.
    for (const auto& r : refused) {
        answers_.Inputs.push_back({true, r.typed});
        messages.push_back(r.message);
    }
    answers_.Inputs.push_back({true, "named"});
    dialog.OkBitBtnClick();
    EXPECT_EQ(answers_.Texts(), messages);
    // One prompt for each refused name plus the accepted one: each refusal asks again within the
    // same OK.
    EXPECT_EQ(answers_.InputPrompts.size(), messages.size() + 1);
    EXPECT_EQ(dialog.result(), kResultOk);
    EXPECT_EQ(dialog.FileName, "named.set");
    // The folder holds only Card.set and named.set: nothing was written for a refused name.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"Card.set", "named.set"}));

    // An ideographic space is no blank of the INI file: such a name reads back as it is.
    TPosParaForm& again = OpenEditing(SampleImage(kFelicaBlock));
    // The name starts with the UTF-8 bytes of an ideographic space, which is not refused as a
    // leading blank.
    answers_.Inputs.push_back({true, QString::fromUtf8("\xe3\x80\x80" "full")});
    again.OkBitBtnClick();
    EXPECT_EQ(again.result(), kResultOk);
    EXPECT_TRUE(Exists("\xe3\x80\x80" "full.set"));
}

// Five OKs, each taking one queued answer: a cancelled box, a slash, two names too long in bytes,
// and busy, whose .set name is taken by a folder.
TEST_F(CardDialogEditTest, CancelledOrRefusedNamesKeepTheDialogOpen) {
    TPosParaForm& dialog = OpenEditing(SampleImage(kFelicaBlock));
    answers_.Inputs.push_back({false, QString()});
    answers_.Inputs.push_back({true, "sub/abc"});
    answers_.Inputs.push_back({true, QString(252, QChar(u'a'))});  // 256 bytes with ".set"
    answers_.Inputs.push_back({true, QString(84, QChar(u'あ'))});  // 252 bytes + ".set"
    // A folder named busy.set makes the write fail, giving the save error instead of a name
    // refusal.
    std::filesystem::create_directory(Folder() + "busy.set");
    answers_.Inputs.push_back({true, "busy"});
    for (int attempt = 0; attempt < 5; ++attempt) dialog.OkBitBtnClick();
    EXPECT_EQ(dialog.result(), 0);
    const QString tooLong = QStringLiteral("ファイル名が長すぎます（255バイトまで）。");
    // The cancelled box shows no message, so there are four texts for five attempts.
    EXPECT_EQ(answers_.Texts(),
              (std::vector<QString>{QStringLiteral("ファイル名「sub/abc」は使えません。"
                                                   "\"/\" を含まないファイル名を入力してください。"),
                                    tooLong, tooLong, "Paramter保存エラー"}));
    // Refused names leave the file name; a failed write keeps the new one.
    EXPECT_EQ(dialog.FileName, "busy.set");
    EXPECT_FALSE(Exists("sub"));

    answers_.Inputs.push_back({true, QString(251, QChar(u'a'))});  // exactly 255 bytes
    dialog.OkBitBtnClick();
    EXPECT_EQ(dialog.result(), kResultOk);
    EXPECT_TRUE(Exists(std::string(251, 'a') + ".set"));
}

// With no-save checked, OK asks for no name and hands back the edited image under Card.set,
// leaving the file's bytes as they were written.
TEST_F(CardDialogEditTest, NoSaveHandsBackWithoutAskingForAName) {
    TPosParaForm& dialog = OpenEditing(SampleImage(kFelicaBlock));
    Find<QCheckBox>("TempChkBox")->setChecked(true);
    Find<QLineEdit>("CSysCodeEdit1")->setText("0003");
    dialog.OkBitBtnClick();
    EXPECT_EQ(dialog.result(), kResultOk);
    EXPECT_TRUE(answers_.InputPrompts.empty());
    CardParamImage image{};
    std::string name;
    EXPECT_EQ(dialog.TakeResult(image, name), 0);
    EXPECT_EQ(name, "Card.set");
    EXPECT_EQ(image.Entries[0].SystemCode(), 0x0003);
    EXPECT_EQ(Hex(ReadSet("Card.set").Entries[0]), Hex(kFelicaIdm));
}

TEST_F(CardDialogEditTest, InvalidPageAtOkShowsItsMessageAndStaysOpen) {
    TPosParaForm& dialog = OpenEditing(SampleImage(kFelicaBlock));
    // A data start of 16 is refused (the label gives 0～15); the queued name stays unused, proving
    // that OK stopped before asking for it.
    Find<QLineEdit>("CDataStartEdit10")->setText("16");
    answers_.Inputs.push_back({true, "never"});
    dialog.OkBitBtnClick();
    EXPECT_EQ(answers_.Texts(), std::vector<QString>{"カードパラメータのデータ開始位置エラー"});
    EXPECT_EQ(dialog.result(), 0);
    // The one queued answer is still there: no name was asked for.
    EXPECT_EQ(answers_.Inputs.size(), 1u);
    EXPECT_EQ(Hex(dialog.WorkImage.Entries[0]), Hex(kFelicaBlock));  // the entry as it was
    EXPECT_EQ(Find<QLineEdit>("CDataStartEdit10")->text(), "16");   // the page as it was
}

TEST_F(CardDialogEditTest, FixedWidthsAreStoredWithThePage) {
    TPosParaForm& dialog = OpenEditing(SampleImage(kFelicaBlock));
    Find<QCheckBox>("TempChkBox")->setChecked(true);
    Find<QLineEdit>("PosOutDtEdit1")->setText("12");
    // An empty width is stored as 0, the same as typing 0.
    Find<QLineEdit>("PosOutDtEdit2")->setText("");
    dialog.OkBitBtnClick();
    EXPECT_EQ(dialog.WorkImage.Width1, 12);
    EXPECT_EQ(dialog.WorkImage.Width2, 0);

    TPosParaForm& again = OpenEditing(SampleImage(kFelicaBlock));
    // -1 is refused with its message, and Width1 keeps 3 from SampleImage because nothing was
    // stored.
    Find<QLineEdit>("PosOutDtEdit1")->setText("-1");
    again.OkBitBtnClick();
    EXPECT_EQ(answers_.Texts(), std::vector<QString>{"固定ﾃﾞｰﾀ長エラー"});
    EXPECT_EQ(again.WorkImage.Width1, 3);
    EXPECT_EQ(again.result(), 0);
}

TEST_F(CardDialogTest, EscapeAndCancelGiveCancel) {
    TPosParaForm& dialog = Open("Card.set", CardParamImage{});
    dialog.show();
    // Escape and the Cancel button both give kResultCancel, and Escape hides the dialog.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), kResultCancel);
    EXPECT_FALSE(dialog.isVisible());
    dialog.show();
    QTest::mouseClick(Find<QPushButton>("CacelBitBtn"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), kResultCancel);
}

// A file the dialog saved is read by the card-read engine as the entries the pages showed.
TEST_F(CardDialogEditTest, SavedFileDecodesIntoTheEngineEntries) {
    // Entry 0 is set up through the controls as a FeliCa block read, parameter 2 as a Mifare block
    // read, and the saved file is then decoded by CardReadEngine.
    TPosParaForm& dialog = OpenEditing(SampleImage(kFelicaIdm));
    Find<QRadioButton>("BlockRBtn1")->setChecked(true);
    Find<QComboBox>("CCodeCombBox1")->setCurrentIndex(3);
    Find<QLineEdit>("CSysCodeEdit1")->setText("FE00");
    Find<QLineEdit>("ServiceCodeEdit1")->setText("100B");
    Find<QLineEdit>("ServiceCodeEdit11")->setText("200B");
    Find<QLineEdit>("CDataBlkEdit10")->setText("2");
    Find<QLineEdit>("CDataStartEdit10")->setText("4");
    Find<QLineEdit>("CDataLenEdit10")->setText("12");
    Find<QLineEdit>("CDataLenEdit11")->setText("0");
    Find<QLineEdit>("PosOutDtEdit1")->setText("40");
    Find<QLineEdit>("PosOutDtEdit2")->setText("0");
    // Switching to parameter 2 stores page 1 into entry 0 first.
    Find<QRadioButton>("CardRBtn2")->setChecked(true);
    auto* kind2 = Find<QComboBox>("SelCardTypeCBox2");
    kind2->setCurrentIndex(1);
    // setCurrentIndex alone emits no activated signal, so it is emitted by hand to run the
    // dialog's handler for a choice made by the user.
    emit kind2->activated(1);
    Find<QRadioButton>("MifDataRBtn")->setChecked(true);
    Find<QRadioButton>("MifKeyARBtn")->setChecked(true);
    Find<QLineEdit>("MifKeyBlkEdit")->setText("08");
    Find<QLineEdit>("MifDataBlkEdit10")->setText("08");
    Find<QLineEdit>("MifDataStartEdit10")->setText("0");
    Find<QLineEdit>("MifDataLenEdit10")->setText("16");
    Find<QLineEdit>("MifDataBlkEdit11")->setText("09");
    Find<QLineEdit>("MifDataLenEdit11")->setText("4");
    // Unchecking the 7-byte box leaves only 4-byte UIDs, checked below through kKindMifareUidSize.
    Find<QCheckBox>("MifUltraChkBox1")->setChecked(false);
    answers_.Inputs.push_back({true, "engine"});
    dialog.OkBitBtnClick();
    ASSERT_EQ(dialog.result(), kResultOk);

    const CardParamImage saved = ReadSet("engine.set");
    tapwedge::CardReadEngine engine;
    // The decode must succeed (0) before its entries are read.
    ASSERT_EQ(engine.DecodeCardParams(saved.Data(), 1, 0x42), 0);
    const tapwedge::DecodedEntry& felica = engine.Entries[0];
    EXPECT_EQ(felica.Kind, 0x9301);
    EXPECT_EQ(tapwedge::FamilyOf(felica.Kind), tapwedge::CardFamily::Felica);
    EXPECT_EQ(tapwedge::OutputCodeOf(felica.Kind), tapwedge::kOutputDecimalBytes);
    EXPECT_EQ(felica.SystemCode, 0xFE00);
    EXPECT_EQ(felica.ServiceCode, 0x100B);
    EXPECT_EQ(felica.SecondServiceCode, 0x200B);
    EXPECT_EQ(felica.Block[0], 2);
    EXPECT_EQ(felica.Start[0], 4);
    EXPECT_EQ(felica.Length[0], 12);
    // The second length typed as 0 decodes as 0, so the second area is not read.
    EXPECT_EQ(felica.Length[1], 0);
    const tapwedge::DecodedEntry& mifare = engine.Entries[1];
    EXPECT_EQ(mifare.Kind, 0x9243);  // two areas, key A, 4-byte UIDs, block area
    EXPECT_EQ(tapwedge::FamilyOf(mifare.Kind), tapwedge::CardFamily::Mifare);
    EXPECT_EQ(mifare.Kind & tapwedge::kKindMifareKeyType, 0);
    EXPECT_EQ((mifare.Kind & tapwedge::kKindMifareUidSize) >> 1, 1);
    EXPECT_EQ(mifare.Block[0], 8);
    EXPECT_EQ(mifare.Length[0], 16);
    EXPECT_EQ(mifare.Block[1], 9);
    EXPECT_EQ(mifare.Length[1], 4);
    // Entry 2 is SampleImage's Mifare entry, carried into the file untouched.
    EXPECT_EQ(tapwedge::FamilyOf(engine.Entries[2].Kind), tapwedge::CardFamily::Mifare);
    // The widths typed, 40 and 0, reach the engine as they were typed.
    EXPECT_EQ(engine.Width1, 40);
    EXPECT_EQ(engine.Width2, 0);
}

}  // namespace
}  // namespace card_dialog_test
