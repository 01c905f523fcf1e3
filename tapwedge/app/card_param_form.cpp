// The frame of the card-parameter dialog: construction, the file list, loading, OK and the
// hand-back of the result.
#include "app/card_param_form.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStatusBar>

#include <algorithm>
#include <cstring>

#include "app/card_param_pages.h"
#include "app/form_building.h"
#include "app/title_bar_only.h"
#include "app/ui_hooks.h"
#include "core/param_file_cipher.h"
#include "core/param_file_list.h"
#include "core/settings.h"

namespace tapwedge::app {
namespace {

// The image bytes the dialog takes from its caller: everything up to the reader keys.
constexpr std::size_t kCallerImageBytes = 208;
// The most characters the save-name input box takes; the byte limit kCardFileNameMax is checked
// only after the name is typed.
constexpr int kFileNameInputMax = 255;
// The edit panels are shown only when a listed file has exactly this name, byte for byte; without
// it they stay hidden.
const char* const kEditableFileName = "Card.set";
const QString kSaveError = QStringLiteral("Paramter保存エラー");
// Besides being shown, the read error is compared with the status bar's message to tell whether it
// is the text on show.
const QString kReadError = QStringLiteral("パラメータ読み取りエラー");

// Names are shown and compared in the locale's file-name decoding, the inverse of the
// QFile::encodeName used when a new name is saved.
QString FromFileName(const std::string& name) { return QFile::decodeName(name.c_str()); }

// The refusal of a name typed for saving, naming the field; empty when the name may be used.
QString FileNameProblemText(ParamFileNameProblem problem, const QString& typed) {
    // Every problem returns its message; None falls out of the switch to the empty text, which
    // AskFileName takes as the name being accepted.
    switch (problem) {
    case ParamFileNameProblem::None: break;
    case ParamFileNameProblem::Empty: return QStringLiteral("ファイル名を入力してください。");
    case ParamFileNameProblem::Folder:
        return QStringLiteral("ファイル名「%1」は使えません。"
                              "\"/\" を含まないファイル名を入力してください。")
            .arg(typed);
    case ParamFileNameProblem::ControlCharacter:
        return QStringLiteral("ファイル名に制御文字（改行、タブなど）は使えません。");
    case ParamFileNameProblem::BlanksAround:
        return QStringLiteral("ファイル名の前後に空白は使えません。");
    case ParamFileNameProblem::TooLong:
        // The limit shown is kCardFileNameMax, in bytes, the same one CheckParamFileName is given.
        return QStringLiteral("ファイル名が長すぎます（%1バイトまで）。").arg(kCardFileNameMax);
    }
    return {};
}

}  // namespace

// The order matters: the controls exist and their handlers are bound before the click handlers run
// once, and the defaults below are set before ShowParamImage writes the image over them, so the
// image's values win.
TPosParaForm::TPosParaForm(const std::string& cardFileName, const CardParamImage& image,
                           std::uint16_t flags, const std::string& folder, CallerImage caller,
                           QWidget* parent)
    : QDialog(parent), CardDialogFlags(flags), fileInUse_(cardFileName) {
    // A fixed-size dialog: a title bar with a close box (Cancel), no minimise or maximise box.
    ShowTitleBarOnly(this);
    setWindowFlag(Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Card"));
    BuildFrame();
    BindHandlers();
    // Run once by hand after BindHandlers, so what these handlers set up follows the choices
    // checked at construction.
    RBtn1Click();
    MifUidRBtnClick();
    ICDataRBtnClick(0);

    FileName.clear();
    SelectItem(pages_->CCodeCombBox1, 2);
    SelectItem(pages_->MifCodeCombBox, 2);
    SelectItem(pages_->ICCodeCombBox, 2);
    SelCardTypeCBox->setCurrentIndex(0);
    // Parameter 1 starts on FeliCa and parameter 2 on item 2, "(無効)", and the code lists on their
    // item 2; ShowParamImage then selects what the image holds.
    SelCardTypeCBox2->setCurrentIndex(2);
    // Bit 0x40 of flags offers SSFC; without it the SSFC button is disabled and the normal one
    // checked. Flags 0xC0, for example, enable it and also add ISO15693 below.
    if ((flags & kDialogOffersSsfc) != 0) {
        pages_->SsfcRBtn1->setEnabled(true);
    } else {
        pages_->SsfcRBtn1->setEnabled(false);
        pages_->NormalRBtn1->setChecked(true);
    }
    // With bit 0x80 the first kind list gains ISO15693 as item 2; the second list keeps item 2 for
    // "(無効)", so only parameter 1 is offered ISO15693.
    if ((flags & kDialogOffersIso15693) != 0) SelCardTypeCBox->addItem(QStringLiteral("ISO15693"));
    pages_->SsfcCBox1->setCurrentIndex(0);
    pages_->SsfcCBox2->setCurrentIndex(2);
    // Only bytes 0 to 207 come from the caller; the reader-key bytes from 208 on are not taken
    // from image.
    std::memcpy(WorkImage.Data(), image.Data(), kCallerImageBytes);
    QString message;
    // ShowParamImage returns 0, so its message is not read.
    ShowParamImage(image, message);
    // A folder that cannot be listed leaves the list empty, so no row matches the name below.
    ListParamFiles(folder);

    // An image marked as changed only in memory belongs to no file: no row is selected and the
    // dialog opens in edit mode on that image.
    if ((image.Flags & CardParamImage::kTemporaryChange) != 0) {
        SelectRow(-1);
        EditChkBtn->setChecked(true);
        SetStatus(QStringLiteral("一時的に変更されたパラメータです"));
    } else {
        // FindListedName may match without regard to case; -1 means the name is not listed, and
        // the caller's image is then shown with nothing selected.
        const int row = FindListedName(listedNames_, cardFileName);
        if (row >= 0) {
            SelectRow(row);
            const std::string& listed = listedNames_[static_cast<std::size_t>(row)];
            // Example: the program uses "card.set" and the folder lists "Card.set": the row is
            // selected, but the names differ, so Card.set is read rather than shown with
            // card.set's image.
            if (listed == cardFileName && caller == CallerImage::OfTheFile) {
                // The image the program works with is that file's image: it is not read again.
                FileName = listed;
                // Set as LoadListedFile sets them, so the file counts as read:
                // UnreadableFileSelected is false and view-mode OK hands back this image.
                shownRow_ = row;
                shownFileImage_ = WorkImage;
            } else {
                // A name matched only without regard to case names another file here, and an
                // image whose file could not be read is nobody's: the file shows its own.
                LoadListedFile(row);
            }
        }
    }
    // An exact comparison: a listed "card.set" does not show the edit panels.
    if (std::find(listedNames_.begin(), listedNames_.end(), kEditableFileName) !=
        listedNames_.end()) {
        EditPanel->show();
        EditViewPanel->show();
    }
    // The layout is activated after the panels are shown, so the fixed size includes them; the
    // dialog cannot be resized afterwards.
    layout()->activate();
    setFixedSize(sizeHint());
}

// QDialog's destructor runs after this body, so the filters are gone before any child control is
// destroyed.
TPosParaForm::~TPosParaForm() {
    // No leave handler may run on controls that are being destroyed.
    for (QObject* filter : exitFilters_) delete filter;
}

// A body row with the file column on the left and the parameter panel on the right, over a status
// bar; the card pages come from CardPageWidgets and share one cell.
void TPosParaForm::BuildFrame() {
    QBoxLayout* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    QBoxLayout* body = new QHBoxLayout;
    body->setContentsMargins(8, 8, 8, 4);
    body->setSpacing(8);
    root->addLayout(body, 1);

    QBoxLayout* left = new QVBoxLayout;
    left->addWidget(MakeLabel(this, QStringLiteral("カード読み取りパラメータ一覧")));
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setFixedWidth(190);
    left->addWidget(ListBox1, 1);
    EditViewPanel = MakePanel(this, "EditViewPanel");
    QLabel* hint = MakeLabel(
        EditViewPanel,
        QStringLiteral("パラメータを変更／追加する場合は、本ボタンをクリック【OKボタンで確定】"));
    hint->setWordWrap(true);
    Column(EditViewPanel)->addWidget(hint);
    EditViewPanel->setFixedWidth(190);
    // Hidden until the constructor finds kEditableFileName listed, as is EditPanel below.
    EditViewPanel->hide();
    left->addWidget(EditViewPanel);
    EditPanel = MakePanel(this, "EditPanel");
    EditChkBtn = MakeCheck(EditPanel, "EditChkBtn", QStringLiteral("パラメータ変更"), false);
    TempChkBox = MakeCheck(EditPanel, "TempChkBox", QStringLiteral("ファイルへの保存無"), false);
    TempChkBox->setEnabled(false);
    QBoxLayout* editColumn = Column(EditPanel);
    editColumn->addWidget(EditChkBtn);
    editColumn->addWidget(TempChkBox);
    EditPanel->hide();
    left->addWidget(EditPanel);
    QBoxLayout* buttons = new QHBoxLayout;
    OkBitBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBitBtn->setObjectName(QStringLiteral("OkBitBtn"));
    // With autoDefault off on both buttons and no default button, Return pressed in the dialog
    // clicks neither OK nor Cancel.
    OkBitBtn->setAutoDefault(false);
    CacelBitBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CacelBitBtn->setObjectName(QStringLiteral("CacelBitBtn"));
    CacelBitBtn->setAutoDefault(false);
    buttons->addWidget(OkBitBtn);
    buttons->addWidget(CacelBitBtn);
    left->addLayout(buttons);
    body->addLayout(left);

    ViewParaPanel = MakePanel(this, "ViewParaPanel");
    // The pages start disabled, as view mode shows them; UpdatePagesEnabled enables them only in
    // edit mode with no unreadable file selected.
    ViewParaPanel->setEnabled(false);
    QBoxLayout* view = Column(ViewParaPanel);
    QLabel* heading = MakeLabel(ViewParaPanel, QStringLiteral("パラメータの表示／設定"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    view->addWidget(heading);
    view->addWidget(
        MakeLabel(ViewParaPanel, QStringLiteral("カードパラメータは、最大二種類まで設定可能です。")));
    QGridLayout* kinds = new QGridLayout;
    kinds->addWidget(MakeLabel(ViewParaPanel, QStringLiteral("対象カード")), 0, 0, 2, 1);
    CardRBtn1 = MakeRadio(ViewParaPanel, "CardRBtn1", QStringLiteral("パラメータ１"), true);
    CardRBtn2 = MakeRadio(ViewParaPanel, "CardRBtn2", QStringLiteral("パラメータ2"), false);
    SelCardTypeCBox = MakeList(ViewParaPanel, "SelCardTypeCBox",
                               {QStringLiteral("FeliCa"), QStringLiteral("TypeA(mifare)")});
    SelCardTypeCBox2 = MakeList(ViewParaPanel, "SelCardTypeCBox2",
                                {QStringLiteral("FeliCa"), QStringLiteral("TypeA(mifare)"),
                                 QStringLiteral("(無効)")});
    // Both kind lists are sized for 14 characters, so their width does not depend on their items,
    // also when ISO15693 is added later.
    SelCardTypeCBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    SelCardTypeCBox->setMinimumContentsLength(14);
    SelCardTypeCBox2->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    SelCardTypeCBox2->setMinimumContentsLength(14);
    kinds->addWidget(CardRBtn1, 0, 1);
    kinds->addWidget(SelCardTypeCBox, 0, 2);
    kinds->addWidget(CardRBtn2, 1, 1);
    kinds->addWidget(SelCardTypeCBox2, 1, 2);
    kinds->setColumnStretch(3, 1);
    view->addLayout(kinds);

    QWidget* pageArea = new QWidget(ViewParaPanel);
    QGridLayout* stack = new QGridLayout(pageArea);
    stack->setContentsMargins(0, 0, 0, 0);
    pages_ = std::make_unique<CardPageWidgets>(pageArea);
    QSize largest;
    // The four pages are stacked in cell 0,0 of one grid; ShowOnly hides all but one.
    for (CardPage page : {CardPage::Felica, CardPage::TypeA, CardPage::Iso15693, CardPage::None}) {
        QGroupBox* box = pages_->Page(page);
        stack->addWidget(box, 0, 0);
        largest = largest.expandedTo(box->sizeHint());
    }
    // Every page fits the area, whichever is shown and whatever its parts show.
    pageArea->setMinimumSize(largest);
    view->addWidget(pageArea, 1);
    view->addWidget(pages_->GroupBox1);
    body->addWidget(ViewParaPanel, 1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    root->addWidget(StatusBar1);
    SetStatus(kViewStatus);
}

// Index 0 is parameter 1's list; any other index gives parameter 2's.
QComboBox* TPosParaForm::KindList(int index) const {
    return index == 0 ? SelCardTypeCBox : SelCardTypeCBox2;
}

bool TPosParaForm::IsoOffered() const { return (CardDialogFlags & kDialogOffersIso15693) != 0; }

int TPosParaForm::SelectedRow() const {
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    // -1 when nothing is selected; the list allows one selection at most.
    return selected.isEmpty() ? -1 : ListBox1->row(selected.front());
}

void TPosParaForm::SelectRow(int row) {
    // ListBox1's signals are blocked while the row is set from code, so no handler bound to them
    // loads the file.
    const QSignalBlocker blocker(ListBox1);
    if (row < 0) {
        ListBox1->clearSelection();
        ListBox1->setCurrentRow(-1);
    } else {
        ListBox1->setCurrentRow(row);
    }
}

void TPosParaForm::SetStatus(const QString& text) {
    StatusBar1->showMessage(text);
    // A status set this way belongs to no page, so showing another page leaves it in place.
    statusNote_ = CardPage::None;
}

void TPosParaForm::SetPageNote(CardPage page, const QString& text) {
    StatusBar1->showMessage(text);
    statusNote_ = page;
}

// Appends without clearing: listedNames_ and ListBox1 grow together, row i of one naming the file
// of row i of the other; on failure neither changes.
int TPosParaForm::ListParamFiles(const std::string& folder) {
    std::vector<std::string> names;
    if (ListParamFileNames(folder, names) != 0) return -1;
    for (const std::string& name : names) {
        listedNames_.push_back(name);
        ListBox1->addItem(FromFileName(name));
    }
    return 0;
}

void TPosParaForm::ListBox1Click() {
    const int row = SelectedRow();
    if (row >= 0) LoadListedFile(row);
}

// Reads straight into WorkImage; on failure shownRow_ keeps its old row. Example: row 2 shown, row
// 4 unreadable: with row 4 selected, 4 differs from 2, so the pages disable and OK refuses.
void TPosParaForm::LoadListedFile(int row) {
    const std::string& name = listedNames_[static_cast<std::size_t>(row)];
    ParamFileCipher cipher;
    if (cipher.ReadParamFile(WorkImage.Data(), kCardParamImageSize, name) != 0) {
        // The file stays selected, so that the keys walk on past it, but shows nothing under its
        // name: the pages keep the last image read, disabled, and OK refuses while it is selected.
        UpdatePagesEnabled();
        SetStatus(kReadError);
        return;
    }
    // Only a read error is replaced by the mode's status; any other message, such as a page note,
    // stays.
    if (StatusBar1->currentMessage() == kReadError) {
        SetStatus(EditChkBtn->isChecked() ? kEditStatus : kViewStatus);
    }
    QString message;
    ShowParamImage(WorkImage, message);
    // Recorded only after a successful read: the name, its row and a copy of its image, which
    // view-mode OK hands back even if WorkImage was edited since.
    FileName = name;
    shownRow_ = row;
    shownFileImage_ = WorkImage;
    UpdatePagesEnabled();
}

bool TPosParaForm::UnreadableFileSelected() const {
    const int row = SelectedRow();
    // No selection does not count as unreadable: an image kept only in memory, with no row
    // selected, can still be confirmed.
    return row >= 0 && row != shownRow_;
}

void TPosParaForm::UpdatePagesEnabled() {
    ViewParaPanel->setEnabled(EditChkBtn->isChecked() && !UnreadableFileSelected());
}

void TPosParaForm::OkBitBtnClick() {
    // Checked first, in both modes.
    if (UnreadableFileSelected()) {
        ShowMessage(kReadError);
        return;
    }
    if (EditChkBtn->isChecked()) {
        // The parameter whose page is shown is stored: 0 for parameter 1, 1 for parameter 2.
        const int shown = CardRBtn1->isChecked() ? 0 : 1;
        QString message;
        // A short hexadecimal text is refused before anything is stored, and its whole text is
        // selected for retyping.
        if (QLineEdit* box = ShortHexTextBox(shown, message)) {
            ShowMessage(message);
            SelectText(box);
            return;
        }
        if (StoreShownParameter(shown, message) < 0) {
            ShowMessage(message);
            return;
        }
        // Kept in memory, the dialog closes without asking for a name; otherwise it closes only
        // once the image is saved, and stays open if the name is cancelled or the write fails.
        if (TempChkBox->isChecked() || SaveWorkImage()) done(kResultOk);
        return;
    }
    // View mode accepts the selected file: its own image as read when it was selected, never
    // edits left unsaved (those go back only saved, or kept in memory with their mark).
    const int row = SelectedRow();
    if (row < 0) {
        ShowMessage(QStringLiteral("ファイルが選択されていません"));
        return;
    }
    // Any edits in WorkImage are replaced here by the selected file's image.
    WorkImage = shownFileImage_;
    FileName = listedNames_[static_cast<std::size_t>(row)];
    done(kResultOk);
}

// Asks again until the name passes CheckParamFileName or the input box is cancelled; the box
// starts with the current file's name.
bool TPosParaForm::AskFileName(std::string& name) {
    QString typed = FromFileName(FileName);
    for (;;) {
        if (!InputBox(QStringLiteral("ファイル名入力"), QStringLiteral("保存するファイル名："),
                      typed, kFileNameInputMax)) {
            return false;
        }
        name = FileNameMeant(typed);
        // A bare name that the application's CardFileName and Wedgetap.ini hold as it is.
        const QString problem =
            FileNameProblemText(CheckParamFileName(name, kCardFileNameMax), typed);
        if (problem.isEmpty()) return true;
        ShowMessage(problem);
    }
}

// FileName is checked first, then the listed names in list order; only text that shows as none of
// them is encoded afresh, so a new "abc" becomes abc with the .set extension.
std::string TPosParaForm::FileNameMeant(const QString& typed) const {
    // A name the locale cannot decode shows with replacement characters, which encode to other
    // bytes: the file shown is the file saved to.
    if (!FileName.empty() && FromFileName(FileName) == typed) return FileName;
    for (const std::string& listed : listedNames_) {
        if (FromFileName(listed) == typed) return listed;
    }
    return WithParamFileExtension(QFile::encodeName(typed).toStdString());
}

bool TPosParaForm::SaveWorkImage() {
    std::string name;
    if (!AskFileName(name)) return false;
    FileName = name;
    // Saved, the parameters are no longer a change kept only in memory: no file holds the mark.
    WorkImage.Flags &= static_cast<std::uint8_t>(~CardParamImage::kTemporaryChange);
    int result = -1;
    // Any exception from the cipher counts as a failed write and gives the save error.
    try {
        ParamFileCipher cipher;
        result = cipher.WriteParamFile(WorkImage.Data(), kCardParamImageSize, FileName);
    } catch (...) {
        result = -1;
    }
    if (result != 0) {
        ShowMessage(kSaveError);
        return false;
    }
    return true;
}

int TPosParaForm::TakeResult(CardParamImage& image, std::string& fileName) const {
    image = WorkImage;
    // Example: the program uses "A.set" and the user edits without saving: fileName is "A.set",
    // whichever file was selected.
    fileName = KeptOnlyInMemory() ? fileInUse_ : FileName;
    return EditChkBtn->isChecked() && !TempChkBox->isChecked() ? 1 : 0;
}

bool TPosParaForm::KeptOnlyInMemory() const {
    return EditChkBtn->isChecked() && TempChkBox->isChecked();
}

// Escape and the close box both end with kResultCancel, never through the handling of OK.
void TPosParaForm::reject() { done(kResultCancel); }

}  // namespace tapwedge::app
