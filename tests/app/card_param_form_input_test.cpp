// What the number and hexadecimal boxes of the card-parameter dialog take, by every way text
// comes in (typed, committed by an input method, pasted), and that what a box shows is what the
// image stores: the value comes back in the box when the stored image is shown again, or OK
// refuses it with a message that names the box.
#include <QCheckBox>
#include <QRadioButton>
#include <QStatusBar>
#include <QInputMethodEvent>
#include <QLineEdit>

#include <functional>
#include <utility>
#include <vector>

#include "card_dialog_fixture.h"
#include "core/card_pages.h"
#include "edit_paste.h"

namespace card_dialog_test {
namespace {

using tapwedge::app::kResultOk;

constexpr std::uint16_t kAllOffered = 0xC0;

// Block-area entries with values that leave room for the typed ones on every page.
const CardEntry kTypeABlocks = EntryOf({{0, 0x92}, {1, 0x41}, {8, 0x3C}, {13, 0x0D}, {24, 1},
                                        {26, 4}, {29, 2}, {31, 2}});
const CardEntry kIsoBlocks = EntryOf({{0, 0x92}, {1, 0xC1}, {26, 4}, {29, 1}, {31, 2}});

// Characters beyond ASCII come as a key press with that text, as a layout that has them (or
// xdotool) sends them.
void Type(QLineEdit* edit, const QString& text) {
    edit->clear();
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(edit, static_cast<char>(c.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

// The text as a Japanese input method commits it: one event with the whole text.
void Commit(QLineEdit* edit, const QString& text) {
    edit->clear();
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(edit, &event);
}

void PasteIn(QLineEdit* edit, const QString& text) {
    edit->clear();
    tapwedge_test::Paste(edit, text, tapwedge_test::PasteWays().front());
}

struct Way {
    const char* name;
    void (*enter)(QLineEdit*, const QString&);
};
const Way kWays[] = {{"typed", Type}, {"committed", Commit}, {"pasted", PasteIn}};

struct Input {
    QString entered;
    QString shown;  // what the box shows
    QString shownAgain = {};  // the stored image shown again; empty: as shown
    const char* refusal = nullptr;  // OK's message when the value cannot be stored as shown
};

const std::vector<Input> kHex4 = {
    {"１２ａＦ", "12AF"}, {"12af", "12AF"}, {"あ1-2ｇ3ｚ4é", "1234"}};
const std::vector<Input> kHex2 = {{"ａ１", "A1"}, {"a1", "A1"}, {"ｇあ-ｚa1", "A1"}};
const std::vector<Input> kDecimal2 = {{"１２", "12"}, {"12", "12"}, {"あ1ｚ-2．", "12"}};
const std::vector<Input> kDecimal1 = {{"１", "1"}, {"1", "1"}, {"あｚ-1", "1"}};
// No key filter of its own: letters beyond the hexadecimal digits reach the box and OK.
const std::vector<Input> kAfi = {{"ｆＦ", "fF", "FF"},
                                 {"a5", "a5", "A5"},
                                 {"ｚｚ", "zz", "", tapwedge::kAfiError},
                                 {"あ", "あ", "", tapwedge::kAfiError}};
const std::vector<Input> kWidth = {{"１２", "12"},
                                   {"12", "12"},
                                   {"ｚ", "z", "", tapwedge::kFixedWidthError},
                                   {"あ", "あ", "", tapwedge::kFixedWidthError}};

struct Box {
    const char* name;
    const CardEntry* entry;  // parameter 1, shown on its page
    const std::vector<Input>* inputs;
    void (TPosParaForm::*leave)() = nullptr;  // the box's handler on leaving it
};

const Box kBoxes[] = {
    {"CSysCodeEdit1", &kFelicaBlock, &kHex4},
    {"ServiceCodeEdit1", &kFelicaBlock, &kHex4},
    {"ServiceCodeEdit11", &kFelicaBlock, &kHex4},
    {"CDataBlkEdit10", &kFelicaBlock, &kDecimal2},
    {"CDataStartEdit10", &kFelicaBlock, &kDecimal2},
    {"CDataLenEdit10", &kFelicaBlock, &kDecimal2},
    {"CDataBlkEdit11", &kFelicaBlock, &kDecimal2},
    {"CDataStartEdit11", &kFelicaBlock, &kDecimal2},
    {"CDataLenEdit11", &kFelicaBlock, &kDecimal2},
    {"PosOutDtEdit1", &kFelicaBlock, &kWidth},
    {"PosOutDtEdit2", &kFelicaBlock, &kWidth},
    {"MifKeyBlkEdit", &kTypeABlocks, &kHex2, &TPosParaForm::MifKeyBlkEditExit},
    {"MifDataStartEdit10", &kTypeABlocks, &kDecimal2},
    {"MifDataLenEdit10", &kTypeABlocks, &kDecimal2},
    {"MifDataBlkEdit11", &kTypeABlocks, &kHex2},
    {"MifDataStartEdit11", &kTypeABlocks, &kDecimal2},
    {"MifDataLenEdit11", &kTypeABlocks, &kDecimal2},
    {"ICAfiEdit", &kIsoBlocks, &kAfi},
    {"ICDataBlkEdit10", &kIsoBlocks, &kDecimal2},
    {"ICDataStartEdit10", &kIsoBlocks, &kDecimal1},
    {"ICDataLenEdit10", &kIsoBlocks, &kDecimal2},
    {"ICDataBlkEdit11", &kIsoBlocks, &kDecimal2},
    {"ICDataStartEdit11", &kIsoBlocks, &kDecimal1},
    {"ICDataLenEdit11", &kIsoBlocks, &kDecimal2},
};

TEST_F(CardDialogTest, EveryNumberBoxStoresWhatItShows) {
    WriteSet("Card.set", SampleImage(kFelicaIdm));
    for (const Box& box : kBoxes) {
        for (const Input& input : *box.inputs) {
            for (const Way& way : kWays) {
                SCOPED_TRACE(std::string(box.name) + " " + way.name + " " +
                             input.entered.toStdString());
                TPosParaForm& dialog = Open("Card.set", SampleImage(*box.entry), kAllOffered);
                Find<QCheckBox>("EditChkBtn")->setChecked(true);
                auto* edit = Find<QLineEdit>(box.name);
                ASSERT_TRUE(edit->isVisibleTo(&dialog));
                way.enter(edit, input.entered);
                EXPECT_EQ(edit->text(), input.shown);
                if (box.leave != nullptr) (dialog.*box.leave)();
                Find<QCheckBox>("TempChkBox")->setChecked(true);
                const std::size_t boxesBefore = answers_.Texts().size();
                dialog.OkBitBtnClick();
                if (input.refusal != nullptr) {
                    EXPECT_EQ(dialog.result(), 0);
                    ASSERT_EQ(answers_.Texts().size(), boxesBefore + 1);
                    EXPECT_EQ(answers_.Texts().back(), QString::fromUtf8(input.refusal));
                    continue;
                }
                ASSERT_EQ(dialog.result(), kResultOk);
                CardParamImage image{};
                std::string name;
                dialog.TakeResult(image, name);
                Open("", image, kAllOffered);
                const QString again = input.shownAgain.isEmpty() ? input.shown : input.shownAgain;
                EXPECT_EQ(Find<QLineEdit>(box.name)->text(), again);
            }
        }
    }
}

// A hexadecimal box of several bytes reads its digits from the left: "3" in the system code box
// would be stored as 3000, and a card of system 0003 never read. OK refuses a shorter text in a
// box the entry uses, typed or pasted, ASCII or full width, with a message naming the box, which
// is selected; the dialog stays open and nothing is stored. Four digits are stored as they read,
// and so are zeros and an empty box (0: the labels ask for 0 where a code is not needed); a box
// the entry does not use is not looked at.
TEST_F(CardDialogTest, HexBoxesOfSeveralBytesStoreWhatTheyReadOrRefuseAShortText) {
    const CardEntry ssfc = EntryOf(
        {{0, 0x90}, {1, 0x21}, {2, 0xFF}, {3, 0xFF}, {6, 0x0B}, {7, 0xFC}, {24, 1}, {26, 14}});
    using Field = std::uint16_t (*)(const CardEntry&);
    const Field system = [](const CardEntry& e) { return e.SystemCode(); };
    const Field service = [](const CardEntry& e) { return e.ServiceCode(); };
    const Field second = [](const CardEntry& e) { return e.SecondServiceCode(); };
    const std::vector<QString> shortTexts = {"3", "123", "10B", "３", "１２３", "1０b"};
    const struct {
        const char* box;
        const char* label;  // the box's name in the message
        CardEntry entry;
        Field field;
        std::vector<std::pair<QString, std::uint16_t>> stored;  // text entered, value stored
        std::vector<QString> refused;
    } boxes[] = {
        {"CSysCodeEdit1", "システムコード", kFelicaIdm, system,
         {{"0003", 0x0003}, {"０００３", 0x0003}, {"0", 0}, {"ｆＥ００", 0xFE00}}, shortTexts},
        {"CSysCodeEdit1", "システムコード", kFelicaBlock, system, {{"08b4", 0x08B4}}, shortTexts},
        {"CSysCodeEdit1", "システムコード", ssfc, system, {{"０００3", 0x0003}}, shortTexts},
        {"ServiceCodeEdit1", "サービスコード１", kFelicaBlock, service,
         {{"１００Ｂ", 0x100B}, {"010b", 0x010B}}, shortTexts},
        {"ServiceCodeEdit11", "サービスコード２", kFelicaBlock, second,
         {{"0", 0}, {"００", 0}, {"", 0}, {"100b", 0x100B}}, shortTexts},
        // IDm reads no service: whatever the hidden box holds, the entry has none.
        {"ServiceCodeEdit1", "", kFelicaIdm, service, {{"3", 0}, {"10B", 0}}, {}},
    };
    WriteSet("Card.set", SampleImage(kFelicaIdm));
    for (const auto& box : boxes) {
        for (const Way& way : kWays) {
            for (const auto& [text, value] : box.stored) {
                SCOPED_TRACE(std::string(box.box) + " " + way.name + " " + text.toStdString());
                TPosParaForm& dialog = Open("Card.set", SampleImage(box.entry), kAllOffered | 0x40);
                Find<QCheckBox>("EditChkBtn")->setChecked(true);
                Find<QCheckBox>("TempChkBox")->setChecked(true);
                way.enter(Find<QLineEdit>(box.box), text);
                dialog.OkBitBtnClick();
                ASSERT_EQ(dialog.result(), kResultOk);
                EXPECT_EQ(box.field(dialog.WorkImage.Entries[0]), value);
            }
            for (const QString& text : box.refused) {
                SCOPED_TRACE(std::string(box.box) + " " + way.name + " " + text.toStdString());
                const CardParamImage caller = SampleImage(box.entry);
                TPosParaForm& dialog = Open("Card.set", caller, kAllOffered | 0x40);
                dialog.show();
                Find<QCheckBox>("EditChkBtn")->setChecked(true);
                Find<QCheckBox>("TempChkBox")->setChecked(true);
                auto* edit = Find<QLineEdit>(box.box);
                ASSERT_TRUE(edit->isVisibleTo(&dialog));
                way.enter(edit, text);
                const QString shown = edit->text();
                ASSERT_LT(shown.size(), 4);
                answers_.Boxes.clear();
                dialog.OkBitBtnClick();
                EXPECT_EQ(dialog.result(), 0);
                ASSERT_EQ(answers_.Texts().size(), 1u);
                const QString message = answers_.Texts().back();
                EXPECT_TRUE(message.startsWith(QString::fromUtf8(box.label)))
                    << message.toStdString();
                EXPECT_TRUE(message.contains(QStringLiteral("4桁"))) << message.toStdString();
                EXPECT_EQ(dialog.focusWidget(), edit);
                EXPECT_EQ(edit->selectedText(), shown);
                EXPECT_EQ(Hex(dialog.WorkImage.Entries[0]), Hex(caller.Entries[0]));
            }
        }
    }
}

// Switching to the other parameter stores the one shown: with a short text in such a box the
// switch is refused as OK refuses, and the parameter stays shown with the box selected.
TEST_F(CardDialogTest, AShortHexTextRefusesTheSwitchToTheOtherParameter) {
    WriteSet("Card.set", SampleImage(kFelicaIdm));
    const CardParamImage caller = SampleImage(kFelicaBlock, kMifareUid);
    TPosParaForm& dialog = Open("Card.set", caller);
    dialog.show();
    Find<QCheckBox>("EditChkBtn")->setChecked(true);
    auto* edit = Find<QLineEdit>("ServiceCodeEdit11");
    Type(edit, "10B");
    Find<QRadioButton>("CardRBtn2")->setChecked(true);
    EXPECT_TRUE(Find<QRadioButton>("CardRBtn1")->isChecked());
    EXPECT_FALSE(Find<QWidget>("FeliCaGrBox")->isHidden());
    const QString status = Find<QStatusBar>("StatusBar1")->currentMessage();
    EXPECT_TRUE(status.startsWith(QStringLiteral("サービスコード２"))) << status.toStdString();
    EXPECT_EQ(edit->text(), "10B");
    EXPECT_EQ(edit->selectedText(), "10B");
    EXPECT_EQ(dialog.focusWidget(), edit);
    EXPECT_EQ(Hex(dialog.WorkImage.Entries[0]), Hex(caller.Entries[0]));

    Type(edit, "010B");
    Find<QRadioButton>("CardRBtn2")->setChecked(true);
    EXPECT_TRUE(Find<QRadioButton>("CardRBtn2")->isChecked());
    EXPECT_EQ(dialog.WorkImage.Entries[0].SecondServiceCode(), 0x010B);
}

// Text an input method is still composing is not shown in a box: only committed text is, and
// that passes the box's filter.
TEST_F(CardDialogTest, ComposingTextIsNotShownInANumberBox) {
    WriteSet("Card.set", SampleImage(kFelicaIdm));
    Open("Card.set", SampleImage(kFelicaBlock));
    Find<QCheckBox>("EditChkBtn")->setChecked(true);
    auto* edit = Find<QLineEdit>("CDataLenEdit10");
    edit->setText("8");
    edit->end(false);
    QInputMethodEvent composing(QStringLiteral("１６"), {});
    QCoreApplication::sendEvent(edit, &composing);
    EXPECT_EQ(edit->text(), "8");
    EXPECT_EQ(edit->displayText(), "8");
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("１"));
    QCoreApplication::sendEvent(edit, &committed);
    EXPECT_EQ(edit->text(), "81");
}

}  // namespace
}  // namespace card_dialog_test
