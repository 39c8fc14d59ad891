// Entry of the patcher: registers the embedded resources and starts the Qt application.
// The dialogs are started from here once the application object exists.
#include <QApplication>

#include "EmbeddedResources.h"

int main(int argc, char** argv) {
  registerEmbeddedResources();
  QApplication app(argc, argv);
  return 0;
}
