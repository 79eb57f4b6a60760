/*
 * Replaces the prompt service during tests. Each prompt is logged and then answered from its own
 * first-in, first-out queue of scripted answers.
 */
#include "scriptedpromptservice.h"

// InstallPrompt returns the service it replaces, and the destructor puts that service back. Nested
// instances therefore have to be destroyed in reverse order of creation.
CScriptedPromptService::CScriptedPromptService() : m_previous(InstallPrompt(this)) {}

CScriptedPromptService::~CScriptedPromptService() {
    InstallPrompt(m_previous);
}

int CScriptedPromptService::MessageBox(const QString& text, unsigned flags) {
    m_messages << text;
    m_messageFlags.push_back(flags);
    // The prompt is logged before an answer is looked up, so unanswered prompts still appear in
    // Messages(). They get IDOK for a plain OK box and IDCANCEL otherwise.
    if (m_messageAnswers.empty()) {
        ++m_unanswered;
        return (flags & MB_BUTTONMASK) == MB_OK ? IDOK : IDCANCEL;
    }
    const int answer = m_messageAnswers.front();
    m_messageAnswers.pop_front();
    return answer;
}

QString CScriptedPromptService::ShowSaveDialog(const QString& filter, const QString& defaultExt,
                                               bool) {
    m_saveFilters << filter;
    m_saveExts << defaultExt;
    if (m_saveAnswers.empty()) {
        ++m_unanswered;
        return {};
    }
    const QString path = m_saveAnswers.front();
    m_saveAnswers.pop_front();
    // The scripted path is completed with the default extension, as the real save path does. The
    // overwrite flag is ignored, so no replace question is ever asked.
    return ApplyDefaultExtension(path, defaultExt);
}

QString CScriptedPromptService::ShowOpenDialog(const QString& filter) {
    m_openFilters << filter;
    if (m_openAnswers.empty()) {
        ++m_unanswered;
        return {};
    }
    const QString path = m_openAnswers.front();
    m_openAnswers.pop_front();
    return path;
}

bool CScriptedPromptService::ChooseColor(uint32_t& colour) {
    ++m_colorDialogs;
    if (m_colorAnswers.empty()) {
        ++m_unanswered;
        return false;
    }
    // Answers are held as int64_t so that every 32-bit colour fits beside the negative cancel
    // marker.
    const int64_t answer = m_colorAnswers.front();
    m_colorAnswers.pop_front();
    if (answer < 0)
        return false;
    colour = uint32_t(answer);
    return true;
}
