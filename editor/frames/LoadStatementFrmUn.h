// TLoadStatementFrm: the LOAD statement in a text editor to review and
// change; "Copy to Clipboard" puts it on the clipboard.
#pragma once

#include "DgUn.h"

namespace vyro {

class TTextEditorFrame;

class TLoadStatementFrm : public TDlgFrm {
  Q_OBJECT
 public:
  explicit TLoadStatementFrm(QWidget* Parent = nullptr);
  TTextEditorFrame* se() const { return FSe; }
  // The editor's text, each line followed by CR LF.
  QString StatementText() const;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  TTextEditorFrame* FSe;
};

}  // namespace vyro
