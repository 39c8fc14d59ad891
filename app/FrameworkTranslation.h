// Qt's own texts in Chinese, like the rest of the interface: the buttons of message boxes ("确定"),
// the folder picker and every other text the framework draws. The translation is Qt's own
// qtbase_zh_CN from the system's Qt translations folder (Debian: qt6-translations-l10n); it is
// used whatever the user's language setting says, since the program speaks only Chinese. Without
// the file the framework's texts stay English. (Dates in the picker's list follow the system's
// locale, as the user has set it.) Threading: UI thread; make it after the framework's
// application object, before the first dialog.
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
  // Qt's catalogue, which also answers for the file type names ("Folder", "File") of the file
  // icon provider: Qt 6 moved them there from the file dialog, where the catalogue still has
  // them.
  class QtCatalogue : public QTranslator {
   public:
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override;
  };

  QtCatalogue m_translator;
  bool m_bLoaded = false;
};
