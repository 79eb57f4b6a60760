/*
 * DoModal resets the result and runs OnInitDialog, then runs either the test script or Qt's event
 * loop. Every way out goes through EndDialog, which records the result and closes the dialog.
 * Buttons, Enter, Esc and the close box all reach PressButton, OnOK or OnCancel, so overrides see
 * each of them.
 */
#include "dialog.h"

#include "promptservice.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// One script shared by every CDialog; while it is non-empty, DoModal never shows a window.
CDialog::ModalScript g_script;
}

void CDialog::SetModalScript(ModalScript script) {
    g_script = std::move(script);
}

CDialog::CDialog(QWidget* parent) : QDialog(parent ? parent : PromptParent()) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

int CDialog::DoModal() {
    m_bEnded = false;
    // Reset so that a dialog run a second time counts as cancelled unless something ends it with
    // IDOK.
    m_nResult = IDCANCEL_RESULT;
    OnInitDialog();
    if (g_script) {
        // Copied so the script can call SetModalScript, for example to clear itself, without
        // destroying the function while it runs.
        ModalScript script = g_script;
        script(*this);
        // A script that presses no button returns IDCANCEL_RESULT.
        return m_nResult;
    }
    exec();
    return m_nResult;
}

void CDialog::EndDialog(int result) {
    m_bEnded = true;
    m_nResult = result;
    // Only IDOK_RESULT closes as accepted. Any other id, such as 1001, closes as rejected, but
    // Result() and DoModal still return 1001.
    done(result == IDOK_RESULT ? QDialog::Accepted : QDialog::Rejected);
}

QWidget* CDialog::GetDlgItem(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void CDialog::SetDlgItemText(int id, const QString& text) {
    QWidget* w = GetDlgItem(id);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(text);
    else if (auto* c = qobject_cast<QComboBox*>(w))
        c->setCurrentText(text);
}

QString CDialog::GetDlgItemText(int id) const {
    QWidget* w = GetDlgItem(id);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    return {};
}

QPushButton* CDialog::AddButton(int id, const QString& text) {
    auto* b = AddControl(id, new QPushButton(text, this));
    // With no default button, Enter never clicks the focused button; keyPressEvent turns Enter
    // into OnOK.
    b->setAutoDefault(false);
    b->setDefault(false);
    connect(b, &QPushButton::clicked, this, [this, id] { PressButton(id); });
    return b;
}

void CDialog::PressButton(int id) {
    if (auto it = m_buttonHandlers.find(id); it != m_buttonHandlers.end()) {
        // Copied so a handler that re-registers its own id through OnButton does not destroy the
        // function it is running.
        auto h = it->second;
        h();
    } else if (id == IDOK_RESULT) {
        OnOK();
    } else if (id == IDCANCEL_RESULT) {
        OnCancel();
    }
}

void CDialog::keyPressEvent(QKeyEvent* e) {
    // Keypad Enter carries KeypadModifier, hence the second test. With Shift or Ctrl held, the key
    // goes to QDialog.
    if (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier) {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            OnOK();
            return;
        }
        if (e->key() == Qt::Key_Escape) {
            OnCancel();
            return;
        }
    }
    QDialog::keyPressEvent(e);
}

// The close box goes through OnCancel, so an override can refuse it. Once the dialog has ended,
// Qt's own reject runs and OnCancel is not called a second time.
void CDialog::reject() {
    if (!m_bEnded)
        OnCancel();
    else
        QDialog::reject();
}
