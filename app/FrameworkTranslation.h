// Qt's own texts in Chinese, like the rest of the interface: the buttons of message boxes ("确定"),
// the folder picker and every other text the framework draws. The translation is Qt's own
// qtbase_zh_CN from the system's Qt translations folder (Debian: qt6-translations-l10n); it is
// used whatever the user's language setting says, since the program speaks only Chinese. Without
// the file the framework's texts stay English. Threading: UI thread; make it after the
// application object of the framework, before the first dialog.
#pragma once

#include <QTranslator>

class FrameworkTranslation {
 public:
  // Loads the translation and installs it for this object's lifetime.
  FrameworkTranslation();
  ~FrameworkTranslation();
  FrameworkTranslation(const FrameworkTranslation&) = delete;
  FrameworkTranslation& operator=(const FrameworkTranslation&) = delete;

  bool isLoaded() const { return m_bLoaded; }

 private:
  QTranslator m_translator;
  bool m_bLoaded = false;
};
