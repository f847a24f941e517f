// Qt's own dialogs (message-box buttons, file and folder dialogs) in Chinese.
#pragma once

class QCoreApplication;

namespace kestrane {

// Makes Chinese (China) the default locale and installs Qt's Chinese
// translations on the application; false when they are not installed on this
// machine (the dialogs then keep Qt's own texts).
bool InstallQtChineseTranslations(QCoreApplication& app);

}  // namespace kestrane
