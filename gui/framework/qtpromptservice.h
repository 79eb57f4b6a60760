#pragma once
// The prompt service of the running program: Qt's message box, file and
// colour dialogs, with the program's title.

#include "promptservice.h"

class CQtPromptService : public IPromptService {
public:
    int MessageBox(const QString& text, unsigned flags = MB_OK) override;
    bool ChooseColor(uint32_t& colour) override;

    static inline QString s_title = QStringLiteral("Vantrel");

protected:
    QString ShowSaveDialog(const QString& filter, const QString& defaultExt,
                           bool overwritePrompt) override;
    QString ShowOpenDialog(const QString& filter) override;

private:
    QString ConfirmCompletedName(const QString& chosen, const QString& completed,
                                 bool overwritePrompt);
};
