// TAboutFrm: product description, compiled-in version, a link to the maker.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace vyro {

// The maker's pages, opened with the desktop's web handler.
extern const char* const kMakerSite;
extern const char* const kDonateUrl;
extern const char* const kHelpUrl;

class TAboutFrm : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutFrm(QWidget* Parent = nullptr);
  QLabel* lbDescription;
  QLabel* lbVersion;
  QLabel* lbLink;
  QPushButton* btClose;
};

}  // namespace vyro
