#pragma once
// The program speaks Chinese throughout: Qt's own texts (file dialogs,
// standard buttons, the print preview) from Qt's Chinese translations, and
// dates and numbers in the Chinese locale.

// Sets the Chinese locale and installs Qt's Chinese translations on the
// running application. False when the translations are not installed (the
// locale is set all the same).
bool InstallChineseLanguage();
