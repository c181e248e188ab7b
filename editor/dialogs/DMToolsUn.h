// The tools module: the application style shared by every window. A style
// number selects the Fusion style with a palette and a small style sheet.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>

namespace vyro {

// The 23 style names offered by the Options dialog, in list order.
const QStringList& StyleNames();
// List index -> style number: number 8 is a custom style the list skips.
int StyleNumberForIndex(int Index);

class TdmTools : public QObject {
  Q_OBJECT
 public:
  explicit TdmTools(QObject* Parent = nullptr);
  ~TdmTools() override;
  // The one module of the process (nullptr before it is made).
  static TdmTools* Instance();

  int AppStyle() const { return FAppStyle; }
  // Applies the style to the application and announces it.
  void SetAppStyle(int StyleNumber);
  // Colours of the current style.
  QColor PanelColor() const;
  QColor AccentColor() const;
  // Style sheet for a banner-like panel.
  QString PanelStyle() const;

 signals:
  void StyleChanged(int StyleNumber);

 private:
  int FAppStyle = -1;
};

}  // namespace vyro
