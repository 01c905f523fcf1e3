// The tray menu's settings items around their dialogs, with the real dialogs answered as a user
// would, the simulated reader and real files in a scratch program folder.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/card_param_form.h"
#include "app/main_form.h"
#include "app/start_notices.h"
#include "app/tasktray_icon.h"
#include "core/param_file_cipher.h"
#include "core/settings.h"
#include "core/settings_folder.h"
#include "platform/message_pump.h"
#include "platform/recording_key_injector.h"
#include "program_rig.h"
#include "ui_answers.h"

namespace tapwedge_test {
namespace {

using tapwedge::CardParamImage;
using tapwedge::app::TForm1;

// Entry 0 gets kind 0x9200 and system code 0xFFFF, and Width1 is 7. The fixture writes this image
// as Card.set, so a test can tell what the file holds (for example kind 0x9200) from a change made
// only in memory (0x9240).
CardParamImage ImageWithEntry() {
    CardParamImage image{};
    image.Entries[0].SetKind(0x9200);
    image.Entries[0].SetSystemCode(0xFFFF);
    image.Width1 = 7;
    return image;
}

// Each test starts with a TForm1 built over a scratch program folder. That folder holds this
// Card.set and an ini with only the communication section, and a simulated USB reader is attached.
// The form's timer is stopped and ticked by hand, so reader state changes happen only where a test
// calls Timer1Timer.
class SettingsItems : public ::testing::Test {
protected:
    SettingsItems() {
        // The pump processes pending Qt events, so code that pumps while it waits lets dialogs,
        // timers and queued answers run. The destructor clears it only after the form is gone.
        platform::SetMessagePump([] { QCoreApplication::processEvents(); });
        folder.WriteCardSet(ImageWithEntry());
        folder.WriteIni("[COMUNICATION]\nCOM=0\n");
        form = std::make_unique<TForm1>(folder.Folder(), &keys);
        // The timer is stopped first, so the loop below holds the only ticks. At most three ticks
        // are given, and the fixture goes on even if state 3 is not reached. Tests that need state
        // 3 assert it themselves, as the first test does.
        form->Timer1->stop();
        for (int i = 0; i < 3 && form->ReaderState != 3; ++i) form->Timer1Timer();
    }
    ~SettingsItems() override {
        // The form is destroyed while the pump is still installed; the pump is cleared afterwards.
        form.reset();
        platform::SetMessagePump({});
    }

    void Choose(QAction* item) { ChooseFromTrayMenu(*form, item); }

    // Reads Card.set back through the parameter file cipher and expects status 0. It returns what
    // is on disk, which can differ from form->Image when a change was kept only in memory.
    CardParamImage StoredImage() const {
        CardParamImage image{};
        tapwedge::ParamFileCipher cipher;
        EXPECT_EQ(cipher.ReadParamFile(image.Data(), tapwedge::kCardParamImageSize,
                                       folder.File("Card.set")),
                  0);
        return image;
    }

    // Declared before reader, because reader is constructed with the folder and member
    // initialisation follows declaration order.
    ScratchProgramFolder folder;
    // Records the message boxes the program shows (Boxes, Texts) and holds queued answers for its
    // input prompts (Inputs).
    UiAnswers ui;
    platform::RecordingKeyInjector keys;
    SimulatedReader reader{Link::Usb, folder};
    // Built in the constructor body after every other member exists, and reset first in the
    // destructor.
    std::unique_ptr<TForm1> form;
};

// With the keys unchanged, OK in the communication dialog leaves Card.set byte for byte as it was.
// It writes an ini with a COMUNICATION section and no PARAMETER section. While the dialog is open,
// polling is paused: state 0, timer stopped, and the close item disabled.
TEST_F(SettingsItems, CommunicationWithUnchangedKeysSavesOnlyTheCommunicationSection) {
    ASSERT_EQ(form->ReaderState, 3);
    // Snapshot of the file's bytes, compared after the dialog to show it was not rewritten.
    const std::string cardFile = folder.Read("Card.set");
    bool pausedDuringDialog = false;
    AnswerNextDialog([&](QDialog& dialog) {
        pausedDuringDialog = form->ReaderState == 0 && !form->Timer1->isActive() &&
                             !form->N5CloseMItem->isEnabled();
        Click(dialog, "OKButton");
    });
    Choose(form->N3PortMItem);
    EXPECT_TRUE(pausedDuringDialog);
    EXPECT_EQ(folder.Read("Card.set"), cardFile);
    const std::string ini = folder.Read("Wedgetap.ini");
    EXPECT_EQ(ini.find("[PARAMETER"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[COMUNICATION]"), std::string::npos) << ini;
    EXPECT_TRUE(form->N5CloseMItem->isEnabled());

    // The reader is connected anew.
    EXPECT_TRUE(form->Timer1->isActive());
    // The restarted timer is stopped again and ticked by hand, as in the fixture, to show the
    // reader reaches state 3 once more.
    form->Timer1->stop();
    for (int i = 0; i < 3 && form->ReaderState != 3; ++i) form->Timer1Timer();
    EXPECT_EQ(form->ReaderState, 3);
}

TEST_F(SettingsItems, ChangedKeysGoIntoTheCardFileWhichKeepsItsEntries) {
    // A change of the entries kept only in memory must not reach the file.
    form->Image.Entries[0].SetKind(0x9240);
    AnswerNextDialog([&](QDialog& dialog) {
        auto* kar = dialog.findChild<QLineEdit*>(QStringLiteral("KarEdit"));
        ASSERT_NE(kar, nullptr);
        kar->setText(QStringLiteral("0123456789ABCDEF"));
        Click(dialog, "OKButton");
    });
    Choose(form->N3PortMItem);
    EXPECT_TRUE(ui.Boxes.empty());
    const CardParamImage stored = StoredImage();
    EXPECT_EQ(stored.ReaderKeysPresent, 1);
    // The 16 hex digits typed into KarEdit, read two at a time: "01" "23" … "EF" become these 8
    // bytes. They land both in the file and in the live communication settings.
    const std::uint8_t kar[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(std::memcmp(stored.ReaderKeys.Kar, kar, 8), 0);
    EXPECT_EQ(std::memcmp(form->Settings.CommSettings.Keys.Kar, kar, 8), 0);
    EXPECT_EQ(stored.Entries[0].Kind(), 0x9200);
    EXPECT_EQ(stored.Width1, 7);
}

// Cancel writes nothing: no .bak file, the ini keeps its exact text, and the keys compare equal
// byte for byte. The reader is still dropped to state 0 with the timer running, so the connection
// is made again on the next ticks.
TEST_F(SettingsItems, ACancelledCommunicationDialogChangesNothingButReconnects) {
    const tapwedge::CommSettings before = form->Settings.CommSettings;
    AnswerNextDialog([](QDialog& dialog) { Click(dialog, "CancelButton"); });
    Choose(form->N3PortMItem);
    EXPECT_FALSE(std::filesystem::exists(folder.File("Wedgetap.ini.bak")));
    EXPECT_EQ(folder.Read("Wedgetap.ini"), "[COMUNICATION]\nCOM=0\n");
    EXPECT_EQ(std::memcmp(&form->Settings.CommSettings.Keys, &before.Keys, sizeof before.Keys), 0);
    EXPECT_EQ(form->ReaderState, 0);
    EXPECT_TRUE(form->Timer1->isActive());
}

TEST_F(SettingsItems, StopCheckedKeepsPollingStoppedAfterADialog) {
    // The stop item is checked before any dialog. After the version dialog closes, the timer stays
    // stopped, PollingStopped stays 1 and the state is 0x13.
    Choose(form->N4StopMItem);
    ASSERT_TRUE(form->N4StopMItem->isChecked());
    AnswerNextDialog([](QDialog& dialog) { dialog.reject(); });
    Choose(form->N6VerMItem);
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->Settings.PollingStopped, 1);
    EXPECT_EQ(form->ReaderState, 0x13);
}

// While the communication dialog is open, the tray menu is dismissed and the application goes
// inactive. Polling must stay paused until the dialog closes, and only the dialog's end restarts
// it.
TEST_F(SettingsItems, AMenuDismissedWhileADialogIsOpenLeavesPollingPaused) {
    bool pausedAfterMenu = false;
    AnswerNextDialog([&](QDialog& dialog) {
        // The tray icon opens the menu again above the dialog; it is left without a choice.
        DismissTrayMenu(*form);
        QCoreApplication::processEvents();
        // Sent by hand, because nothing else changes the application state in this test.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        pausedAfterMenu = !form->Timer1->isActive() && form->Settings.PollingStopped == 1;
        Click(dialog, "CancelButton");
    });
    Choose(form->N3PortMItem);
    EXPECT_TRUE(pausedAfterMenu);
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(form->ReaderState, 0);
}

TEST_F(SettingsItems, OutputSettingsConfirmedAreAppliedAndSaved) {
    // Choosing normal UID order sets UidNormalOrder to 1 both in the settings and in the engine.
    // In the ini the same choice is written as UIDDISP=0.
    AnswerNextDialog([](QDialog& dialog) {
        auto* normal = dialog.findChild<QRadioButton*>(QStringLiteral("UidDispNormalRBtn"));
        ASSERT_NE(normal, nullptr);
        normal->setChecked(true);
        Click(dialog, "OkBtn");
    });
    Choose(form->N1SetMItem);
    EXPECT_EQ(form->Settings.OutputOptions.UidNormalOrder, 1);
    EXPECT_EQ(form->Engine.UidNormalOrder, 1);
    EXPECT_NE(folder.Read("Wedgetap.ini").find("UIDDISP=0"), std::string::npos);
    EXPECT_TRUE(form->Timer1->isActive());
}

// The administrator's preset that a new user's folder could not take is told beside the tray
// icon at the start, naming the files; nothing is said when every preset was read.
TEST_F(SettingsItems, AnUnreadablePresetIsToldBesideTheTrayIconAtTheStart) {
    // The count from before the calls is the baseline. An empty SettingsFolder leaves it
    // unchanged, and two unreadable presets raise it by exactly one message that names both paths.
    const int before = form->TrayIcon->MessagesShown;
    tapwedge::SettingsFolder settings;
    TellStartNotices(*form, settings);
    EXPECT_EQ(form->TrayIcon->MessagesShown, before);
    settings.UnreadablePresets = {"/opt/tw/bin/Card.set", "/opt/tw/bin/shop.set"};
    TellStartNotices(*form, settings);
    ASSERT_EQ(form->TrayIcon->MessagesShown, before + 1);
    for (const char* path : {"/opt/tw/bin/Card.set", "/opt/tw/bin/shop.set"}) {
        EXPECT_TRUE(form->TrayIcon->LastMessage.contains(QString::fromLatin1(path)))
            << form->TrayIcon->LastMessage.toStdString();
    }
}

// A settings file that cannot be saved (here a folder stands in its place) holds the change for
// this run and says so once beside the tray icon, again only after a save succeeded in between.
TEST_F(SettingsItems, AFailedSaveOfTheSettingsIsToldOnceUntilASaveSucceeds) {
    // Each call answers the output dialog with beep off and OK, and so makes the program try to
    // save Wedgetap.ini again.
    const auto confirmOutputSettings = [&] {
        AnswerNextDialog([](QDialog& dialog) {
            auto* off = dialog.findChild<QRadioButton*>(QStringLiteral("BeepOffRBtn"));
            ASSERT_NE(off, nullptr);
            off->setChecked(true);
            Click(dialog, "OkBtn");
        });
        Choose(form->N1SetMItem);
    };
    const std::string ini = folder.File("Wedgetap.ini");
    // A folder in place of the ini makes every save fail until it is removed.
    std::filesystem::remove(ini);
    std::filesystem::create_directory(ini);
    const int before = form->TrayIcon->MessagesShown;

    // First failure: the beep change holds in memory, and one tray message starting with the save
    // error names the ini path. Second failure: no new message.
    confirmOutputSettings();
    EXPECT_EQ(form->Settings.OutputOptions.Beep, 0) << "the change holds for this run";
    ASSERT_EQ(form->TrayIcon->MessagesShown, before + 1);
    EXPECT_TRUE(form->TrayIcon->LastMessage.startsWith(QStringLiteral("設定を保存できません。")))
        << form->TrayIcon->LastMessage.toStdString();
    EXPECT_TRUE(form->TrayIcon->LastMessage.contains(QString::fromStdString(ini)))
        << form->TrayIcon->LastMessage.toStdString();
    confirmOutputSettings();
    EXPECT_EQ(form->TrayIcon->MessagesShown, before + 1) << "told once";

    // With the folder gone, the save succeeds and writes BEEP=OFF, and no message is added. That
    // success re-arms the notice, so the failure after it is told again (before + 2).
    std::filesystem::remove(ini);
    confirmOutputSettings();
    EXPECT_EQ(form->TrayIcon->MessagesShown, before + 1);
    EXPECT_NE(folder.Read("Wedgetap.ini").find("BEEP=OFF"), std::string::npos);

    std::filesystem::remove(ini);
    std::filesystem::create_directory(ini);
    confirmOutputSettings();
    EXPECT_EQ(form->TrayIcon->MessagesShown, before + 2) << "told anew after a save in between";
    EXPECT_TRUE(ui.Boxes.empty()) << "no box stops the program";
    EXPECT_TRUE(form->Timer1->isActive());
}

TEST_F(SettingsItems, AWrongOrCancelledPasswordOpensNothing) {
    // "12345" is confirmed with OK as a wrong password; the empty string stands for the Cancel
    // button. Neither may lead on to the card dialog.
    for (const char* typed : {"12345", ""}) {
        SCOPED_TRACE(typed);
        bool cardDialogOpened = false;
        AnswerNextDialog([&](QDialog& dialog) {
            auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("PasswordEdit"));
            ASSERT_NE(edit, nullptr);
            edit->setText(QString::fromLatin1(typed));
            // True for a non-empty string, so OK is used for "12345" and Cancel for "".
            if (*typed) {
                Click(dialog, "OkBtn");
            } else {
                Click(dialog, "CancelBtn");
            }
        });
        // Anything modal that opened after the password would be the card dialog.
        QTimer::singleShot(300, [&] {
            if (auto* next = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                cardDialogOpened = true;
                next->reject();
            }
        });
        Choose(form->N2CardMItem);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 400) QCoreApplication::processEvents();
        EXPECT_FALSE(cardDialogOpened);
        EXPECT_TRUE(form->Timer1->isActive());
        // Stopped so that the next round shows the timer being started again by that round alone.
        form->Timer1->stop();
    }
}

// A minimised modal dialog would hide itself and keep polling paused: the settings dialogs ask
// for a title bar without minimise and maximise boxes, as the program's other dialogs.
TEST_F(SettingsItems, TheSettingsDialogsOfferNoMinimiseOrMaximiseBox) {
    // Accepts only a customised frame with a title and neither minimise nor maximise button,
    // checked on the output dialog and the card dialog.
    const auto titleBarOnly = [](const QDialog& dialog) {
        const Qt::WindowFlags flags = dialog.windowFlags();
        return flags.testFlag(Qt::CustomizeWindowHint) && flags.testFlag(Qt::WindowTitleHint) &&
               !flags.testFlag(Qt::WindowMinimizeButtonHint) &&
               !flags.testFlag(Qt::WindowMaximizeButtonHint);
    };
    bool outputDialog = false;
    AnswerNextDialog([&](QDialog& dialog) {
        outputDialog = titleBarOnly(dialog);
        dialog.reject();
    });
    Choose(form->N1SetMItem);
    EXPECT_TRUE(outputDialog) << "設定フォーム";
    bool cardDialog = false;
    AnswerCardDialog([&](tapwedge::app::TPosParaForm& card) {
        cardDialog = titleBarOnly(card);
        card.reject();
    });
    Choose(form->N2CardMItem);
    EXPECT_TRUE(cardDialog) << "Card";
}

TEST_F(SettingsItems, TheCardDialogOffersIso15693OnlyWhileTheReaderHandlesIt) {
    std::uint16_t offered = 0;
    AnswerCardDialog([&](tapwedge::app::TPosParaForm& card) {
        offered = card.CardDialogFlags;
        card.reject();
    });
    Choose(form->N2CardMItem);
    // Bit 0x80 of the dialog flags offers ISO15693 and follows the reader currently attached.
    EXPECT_EQ(offered & 0x80, 0x80);  // "TQ5862" reads ISO15693

    // Unplugged, a tick drops the state to 0, and the card dialog opened next must lack bit 0x80.
    reader.Unplug();
    form->Timer1Timer();
    ASSERT_EQ(form->ReaderState, 0);
    // Preset with every bit set, so a card dialog that never opened would leave 0x80 set and fail
    // the check.
    offered = 0xFF;
    AnswerCardDialog([&](tapwedge::app::TPosParaForm& card) {
        offered = card.CardDialogFlags;
        card.reject();
    });
    Choose(form->N2CardMItem);
    EXPECT_EQ(offered & 0x80, 0);
}

// An image marked as a temporary change opens with TempChkBox ticked. OK then keeps Card.set as
// the file in use, writes no FILE= line, rebuilds the engine entry (kind 0x9200) and leaves the
// keys flag set in memory.
TEST_F(SettingsItems, AChangeKeptInMemoryIsDecodedAndKeepsTheFileInUse) {
    // An image changed only in memory before: the dialog opens on it with no file selected.
    form->Image.Flags = CardParamImage::kTemporaryChange;
    form->Image.ReaderKeysPresent = 1;  // the keys section in memory stays as it is
    AnswerCardDialog([](tapwedge::app::TPosParaForm& card) {
        EXPECT_TRUE(card.findChild<QCheckBox*>(QStringLiteral("TempChkBox"))->isChecked());
        Click(card, "OkBitBtn");
    });
    Choose(form->N2CardMItem);
    // The streamed text is only built when the expectation fails, that is when a box was shown, so
    // Texts() then has a first element.
    EXPECT_TRUE(ui.Boxes.empty()) << ui.Texts().front().toStdString();
    EXPECT_EQ(form->Settings.CardFileName, "Card.set");
    EXPECT_EQ(folder.Read("Wedgetap.ini").find("FILE="), std::string::npos);
    EXPECT_EQ(form->Engine.Entries[0].Kind, 0x9200);
    EXPECT_EQ(form->Image.ReaderKeysPresent, 1);
    EXPECT_TRUE(form->Timer1->isActive());
}

// A change kept only in memory, confirmed again and again: the program stays on the file it
// uses, so that changed reader keys still have a file to go into and the next start reads that
// file, not Card.set.
TEST_F(SettingsItems, EveryConfirmationOfAChangeKeptInMemoryKeepsTheFileInUse) {
    // other.set differs from Card.set only in its system code 0x0003. That lets a later read show
    // which file was written or read.
    CardParamImage other = ImageWithEntry();
    other.Entries[0].SetSystemCode(0x0003);
    folder.WriteCardSet(other, "other.set");
    AnswerCardDialog([](tapwedge::app::TPosParaForm& card) {
        auto* list = card.findChild<QListWidget*>(QStringLiteral("ListBox1"));
        list->setCurrentItem(
            list->findItems(QStringLiteral("other.set"), Qt::MatchExactly).front());
        Click(card, "OkBitBtn");
    });
    Choose(form->N2CardMItem);
    ASSERT_EQ(form->Settings.CardFileName, "other.set");
    // Two temporary changes, 0004 then 0005, each confirmed with TempChkBox ticked. The file in
    // use stays other.set and the ini keeps FILE=other.set, while the engine follows the last
    // change (0x0005).
    for (const char* code : {"0004", "0005"}) {
        AnswerCardDialog([code](tapwedge::app::TPosParaForm& card) {
            card.findChild<QCheckBox*>(QStringLiteral("EditChkBtn"))->setChecked(true);
            card.findChild<QLineEdit*>(QStringLiteral("CSysCodeEdit1"))->setText(code);
            card.findChild<QCheckBox*>(QStringLiteral("TempChkBox"))->setChecked(true);
            Click(card, "OkBitBtn");
        });
        Choose(form->N2CardMItem);
        EXPECT_EQ(form->Settings.CardFileName, "other.set") << code;
        EXPECT_NE(folder.Read("Wedgetap.ini").find("FILE=other.set\n"), std::string::npos) << code;
    }
    EXPECT_EQ(form->Engine.Entries[0].SystemCode, 0x0005);

    // Changed reader keys then go into other.set. That file keeps its own system code 0x0003,
    // because the temporary 0004 and 0005 never reached it.
    AnswerNextDialog([](QDialog& dialog) {
        dialog.findChild<QLineEdit*>(QStringLiteral("KarEdit"))
            ->setText(QStringLiteral("0123456789ABCDEF"));
        Click(dialog, "OKButton");
    });
    Choose(form->N3PortMItem);
    EXPECT_TRUE(ui.Boxes.empty()) << ui.Texts().front().toStdString();
    CardParamImage stored{};
    tapwedge::ParamFileCipher cipher;
    ASSERT_EQ(cipher.ReadParamFile(stored.Data(), tapwedge::kCardParamImageSize,
                                   folder.File("other.set")),
              0);
    EXPECT_EQ(stored.ReaderKeysPresent, 1);
    EXPECT_EQ(stored.Entries[0].SystemCode(), 0x0003);

    // A new form starts as the program would on its next run and must open other.set again, with
    // 0x0003.
    form = std::make_unique<TForm1>(folder.Folder(), &keys);
    EXPECT_EQ(form->Settings.CardFileName, "other.set");
    EXPECT_EQ(form->Image.Entries[0].SystemCode(), 0x0003);
}

// Wedgetap.ini brought from Windows names "card.set" where the folder holds Card.set: the start
// cannot read it and works with an empty image. The card dialog shows Card.set with its own
// entries, and saving it keeps every entry and the reader keys it holds.
TEST_F(SettingsItems, AFileNamedInAnotherCaseIsShownAndSavedWithItsOwnContents) {
    // The fixture's form is dropped before the files are rewritten, so the new form reads them at
    // its own start. The ini names card.set in lower case, which the start cannot read, so it
    // shows one read error box and starts from an empty image.
    form.reset();
    CardParamImage file = ImageWithEntry();
    // Entries 1 and 2 and key byte Kbr[3] exist only in this file. Finding them after the save
    // shows that the dialog saved the file's own image.
    file.Entries[1].SetKind(0x8260);
    file.Entries[2].SetKind(0x82C0);
    TwAuthKeys fileKeys{};
    fileKeys.Kbr[3] = 0x5A;
    file.SetReaderKeys(fileKeys);
    folder.WriteCardSet(file);
    folder.WriteIni("[COMUNICATION]\nCOM=0\n[CARD]\nFILE=card.set\n");
    form = std::make_unique<TForm1>(folder.Folder(), &keys);
    ASSERT_EQ(ui.Texts(), std::vector<QString>{QStringLiteral("パラメータ読み取りエラー")});
    ASSERT_EQ(form->Image.Entries[0].Kind(), 0);

    QString systemCode, status;
    AnswerCardDialog([&](tapwedge::app::TPosParaForm& card) {
        systemCode = card.findChild<QLineEdit*>(QStringLiteral("CSysCodeEdit1"))->text();
        status = card.findChild<QStatusBar*>(QStringLiteral("StatusBar1"))->currentMessage();
        card.findChild<QCheckBox*>(QStringLiteral("EditChkBtn"))->setChecked(true);
        card.findChild<QLineEdit*>(QStringLiteral("CDataLenEdit10"))->setText(QStringLiteral("8"));
        // The queued answer is taken by the save-name prompt that OK opens: accepted, with the
        // name Card.set.
        ui.Inputs.push_back({true, QStringLiteral("Card.set")});
        Click(card, "OkBitBtn");
    });
    Choose(form->N2CardMItem);
    EXPECT_EQ(systemCode, "FFFF");
    EXPECT_EQ(status, QStringLiteral("パラメータファイルを選択してください"));
    EXPECT_EQ(form->Settings.CardFileName, "Card.set");
    const CardParamImage stored = StoredImage();
    EXPECT_EQ(stored.Entries[0].SystemCode(), 0xFFFF);
    EXPECT_EQ(stored.Entries[1].Kind(), 0x8260);
    EXPECT_EQ(stored.Entries[2].Kind(), 0x82C0);
    EXPECT_EQ(stored.ReaderKeysPresent, 1);
    EXPECT_EQ(stored.ReaderKeys.Kbr[3], 0x5A);
}

// A card-parameter file whose name is Shift-JIS (カード.set unpacked from a Windows archive) is
// chosen, saved in place and kept in Wedgetap.ini byte for byte, so the next start reads it.
TEST_F(SettingsItems, AFileNamedInShiftJisIsSavedInPlaceAndKeptInTheIni) {
    // The name is kept as raw bytes, and the list item is found by the same bytes decoded with
    // QFile::decodeName. Exactly one item must match.
    const std::string shiftJis = "\x83\x4A\x81\x5B\x83\x68.set";
    folder.WriteCardSet(ImageWithEntry(), shiftJis);
    // Every input box accepts the name it offers unchanged. The hook is cleared after the choice
    // so later tests get the normal prompt.
    tapwedge::app::SetInputBoxHook([](const QString&, const QString&, QString&, int) {
        return true;  // the offered name, as it is
    });
    AnswerCardDialog([&](tapwedge::app::TPosParaForm& card) {
        auto* list = card.findChild<QListWidget*>(QStringLiteral("ListBox1"));
        const auto items = list->findItems(QFile::decodeName(shiftJis.c_str()), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        list->setCurrentItem(items.front());
        card.findChild<QCheckBox*>(QStringLiteral("EditChkBtn"))->setChecked(true);
        card.findChild<QLineEdit*>(QStringLiteral("CSysCodeEdit1"))
            ->setText(QStringLiteral("0003"));
        Click(card, "OkBitBtn");
    });
    Choose(form->N2CardMItem);
    tapwedge::app::SetInputBoxHook({});
    EXPECT_TRUE(ui.Boxes.empty()) << ui.Texts().front().toStdString();
    EXPECT_EQ(form->Settings.CardFileName, shiftJis);
    EXPECT_NE(folder.Read("Wedgetap.ini").find("FILE=" + shiftJis + "\n"), std::string::npos);
    // Only Card.set and the Shift-JIS file end with .set. The save wrote over the chosen file
    // rather than making a new file under a re-encoded name.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Folder())) {
        if (entry.path().extension() == ".set") names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"Card.set", shiftJis}));

    // A new start reads the ini's FILE= bytes back and finds the file, with system code 0x0003 and
    // no box.
    form = std::make_unique<TForm1>(folder.Folder(), &keys);
    EXPECT_TRUE(ui.Boxes.empty()) << ui.Texts().front().toStdString();
    EXPECT_EQ(form->Settings.CardFileName, shiftJis);
    EXPECT_EQ(form->Image.Entries[0].SystemCode(), 0x0003);
}

// A change kept only in memory is marked in the program's image (Flags bit 7), so that the card
// dialog opens on it as such; saved to a file or replaced by a file's image, it is no longer
// marked, and no file gets the mark.
TEST_F(SettingsItems, AChangeKeptOnlyInMemoryIsMarkedUntilSavedOrReplaced) {
    // Helpers that find the card dialog's status text, line edits and check boxes by object name.
    auto status = [](tapwedge::app::TPosParaForm& card) {
        return card.findChild<QStatusBar*>(QStringLiteral("StatusBar1"))->currentMessage();
    };
    auto edit = [](tapwedge::app::TPosParaForm& card, const char* name) {
        return card.findChild<QLineEdit*>(QString::fromLatin1(name));
    };
    auto check = [](tapwedge::app::TPosParaForm& card, const char* name) {
        return card.findChild<QCheckBox*>(QString::fromLatin1(name));
    };
    // Kept in memory: bit 0x80 is set in form->Image with system code 0x1234, while Card.set on
    // disk still holds 0xFFFF.
    AnswerCardDialog([&](tapwedge::app::TPosParaForm& card) {
        check(card, "EditChkBtn")->setChecked(true);
        edit(card, "CSysCodeEdit1")->setText(QStringLiteral("1234"));
        check(card, "TempChkBox")->setChecked(true);
        Click(card, "OkBitBtn");
    });
    Choose(form->N2CardMItem);
    EXPECT_EQ(form->Image.Flags & 0x80, 0x80);
    EXPECT_EQ(form->Image.Entries[0].SystemCode(), 0x1234);
    EXPECT_EQ(StoredImage().Entries[0].SystemCode(), 0xFFFF);

    // Reopened: the unsaved change, with no file selected; then saved.
    bool shownAsChange = false;
    // The reopened dialog shows the change as such: edit and temporary ticked, no file selected,
    // the changed code and the temporary-change status. Unticking TempChkBox and answering the
    // name prompt with "Card" writes Card.set, which StoredImage reads back as 0x1234.
    AnswerCardDialog([&](tapwedge::app::TPosParaForm& card) {
        shownAsChange =
            check(card, "EditChkBtn")->isChecked() && check(card, "TempChkBox")->isChecked() &&
            card.findChild<QListWidget*>(QStringLiteral("ListBox1"))->selectedItems().isEmpty() &&
            edit(card, "CSysCodeEdit1")->text() == "1234" &&
            status(card) == QStringLiteral("一時的に変更されたパラメータです");
        check(card, "TempChkBox")->setChecked(false);
        ui.Inputs.push_back({true, QStringLiteral("Card")});
        Click(card, "OkBitBtn");
    });
    Choose(form->N2CardMItem);
    EXPECT_TRUE(shownAsChange);
    EXPECT_TRUE(ui.Boxes.empty());
    // Saved, the mark is cleared in memory and absent from the written file.
    EXPECT_EQ(form->Image.Flags & 0x80, 0);
    EXPECT_EQ(StoredImage().Flags & 0x80, 0);
    EXPECT_EQ(StoredImage().Entries[0].SystemCode(), 0x1234);

    // Kept in memory again, then a file chosen in view mode replaces it.
    AnswerCardDialog([&](tapwedge::app::TPosParaForm& card) {
        check(card, "EditChkBtn")->setChecked(true);
        check(card, "TempChkBox")->setChecked(true);
        Click(card, "OkBitBtn");
    });
    Choose(form->N2CardMItem);
    ASSERT_EQ(form->Image.Flags & 0x80, 0x80);
    // In view mode, row 0 (Card.set, the only .set file here) is chosen. Its image replaces the
    // marked one in memory, and the mark is gone in both places.
    AnswerCardDialog([&](tapwedge::app::TPosParaForm& card) {
        check(card, "EditChkBtn")->setChecked(false);
        auto* list = card.findChild<QListWidget*>(QStringLiteral("ListBox1"));
        list->setCurrentRow(0);
        Click(card, "OkBitBtn");
    });
    Choose(form->N2CardMItem);
    EXPECT_EQ(form->Settings.CardFileName, "Card.set");
    EXPECT_EQ(form->Image.Flags & 0x80, 0);
    EXPECT_EQ(StoredImage().Flags & 0x80, 0);
}

}  // namespace
}  // namespace tapwedge_test
