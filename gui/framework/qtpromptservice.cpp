/*
 * Shows the program's prompts with Qt widgets: message boxes built from MB_ flags that return ID
 * result codes, save and open file dialogs that start in the last folder and remember the new one,
 * and a colour dialog that works on a packed integer colour. A save goes through ShowSaveDialog
 * and then ConfirmCompletedName, which may ask its own overwrite question through MessageBox.
 * Every dialog is modal and parented to PromptParent().
 */
#include "qtpromptservice.h"

#include "bytepath.h"
#include "lastfolder.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

int CQtPromptService::MessageBox(const QString& text, unsigned flags) {
    QMessageBox box(PromptParent());
    box.setWindowTitle(s_title);
    box.setText(text);
    // The icon bits choose the icon. Any other value, including none, shows no icon.
    switch (flags & 0xF0) {
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
    }
    struct Choice {
        const char* text;
        int result;
        QMessageBox::ButtonRole role;
    };
    std::vector<Choice> choices;
    // Any button set other than the three listed, MB_OK included, gets a single OK button.
    switch (flags & MB_BUTTONMASK) {
    case MB_OKCANCEL:
        choices = {{"确定", IDOK, QMessageBox::AcceptRole},
                   {"取消", IDCANCEL, QMessageBox::RejectRole}};
        break;
    case MB_YESNO:
        choices = {{"是(&Y)", IDYES, QMessageBox::YesRole}, {"否(&N)", IDNO, QMessageBox::NoRole}};
        break;
    case MB_YESNOCANCEL:
        choices = {{"是(&Y)", IDYES, QMessageBox::YesRole},
                   {"否(&N)", IDNO, QMessageBox::NoRole},
                   {"取消", IDCANCEL, QMessageBox::RejectRole}};
        break;
    default:
        choices = {{"确定", IDOK, QMessageBox::AcceptRole}};
    }
    std::vector<std::pair<QAbstractButton*, int>> buttons;
    for (const Choice& c : choices)
        buttons.emplace_back(box.addButton(QString::fromUtf8(c.text), c.role), c.result);
    // The second button becomes the default only when it is asked for and exists. MB_YESNOCANCEL |
    // MB_DEFBUTTON2 makes "No" the default, while MB_OK | MB_DEFBUTTON2 keeps OK.
    const std::size_t defaultIndex = (flags & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
    box.setDefaultButton(static_cast<QPushButton*>(buttons[defaultIndex].first));
    // Esc answers cancel, or "no"/"OK" where there is no cancel.
    box.setEscapeButton(buttons.back().first);
    box.exec();
    // Maps the clicked button back to its result. When the box is closed another way, no button is
    // clicked, and the fallback returns IDNO for yes/no, IDOK for a single OK, and IDCANCEL
    // otherwise.
    for (auto& [button, result] : buttons)
        if (box.clickedButton() == button)
            return result;
    return (flags & MB_BUTTONMASK) == MB_YESNO
               ? IDNO
               : ((flags & MB_BUTTONMASK) == MB_OK ? IDOK : IDCANCEL);
}

QString CQtPromptService::ShowSaveDialog(const QString& filter, const QString& defaultExt,
                                         bool overwritePrompt) {
    QFileDialog dialog(PromptParent(), QStringLiteral("另存为"), CLastFolder::Get(),
                       QtFilterFromBars(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog completes the name itself, so its overwrite question is
    // about the file that will really be written.
    dialog.setDefaultSuffix(DefaultSuffix(defaultExt));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !overwritePrompt);
    // Cancel, or an accept with no file, returns an empty path before the last folder is touched.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString chosen = dialog.selectedFiles().constFirst();
    // The completed name is what the caller gets back. ConfirmCompletedName returns an empty
    // string when the user answers No to replacing it.
    const QString path =
        ConfirmCompletedName(chosen, ApplyDefaultExtension(chosen, defaultExt), overwritePrompt);
    CLastFolder::Remember(path);
    return path;
}

QString CQtPromptService::ConfirmCompletedName(const QString& chosen, const QString& completed,
                                               bool overwritePrompt) {
    // The dialog asks about a file it sees. A desktop's own dialog may ignore
    // the default suffix, and a name that is not UTF-8 reaches Qt's dialog
    // with U+FFFD in it, so the dialog does not see that file: then the
    // question is asked here, about the file that will really be written.
    const bool dialogAsked = completed == chosen && QFileInfo::exists(chosen);
    // No question is asked when none is wanted, when the dialog itself could see this file, or
    // when the resolved save path does not exist. In every other case a No answer gives an empty
    // string.
    if (!overwritePrompt || dialogAsked ||
        !PathExists(ResolvePickedPath(completed, PickedFor::Saving)))
        return completed;
    const QString question =
        QStringLiteral("%1 已存在。\n要替换它吗？").arg(QFileInfo(completed).fileName());
    return MessageBox(question, MB_YESNO | MB_ICONEXCLAMATION) == IDYES ? completed : QString();
}

QString CQtPromptService::ShowOpenDialog(const QString& filter) {
    const QString path = QFileDialog::getOpenFileName(PromptParent(), QStringLiteral("打开"),
                                                      CLastFolder::Get(), QtFilterFromBars(filter));
    // getOpenFileName gives an empty string on cancel, and that value is passed to Remember and
    // returned as well.
    CLastFolder::Remember(path);
    return path;
}

bool CQtPromptService::ChooseColor(uint32_t& colour) {
    // Red sits in the low byte, green in the next and blue in the third, so 0x00FF8000 gives red
    // 0, green 0x80 and blue 0xFF. The top byte is ignored.
    const QColor initial(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    const QColor chosen = QColorDialog::getColor(initial, PromptParent());
    // An invalid colour means the dialog was cancelled, and colour is left unchanged.
    if (!chosen.isValid())
        return false;
    // The colour is packed back the same way, so the top byte of the result is always zero.
    colour =
        uint32_t(chosen.red()) | (uint32_t(chosen.green()) << 8) | (uint32_t(chosen.blue()) << 16);
    return true;
}
