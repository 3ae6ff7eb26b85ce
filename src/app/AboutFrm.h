// AboutFrm: the About box, with the version text of "init.ini" and the two
// links to the maker.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace qm {

// The product line the About box shows unless init.ini names another; also
// the encoder named in a recording's tags.
constexpr char kDefaultVersion[] = "Quillmarsh 1.5";

class TAboutForm final : public QDialog {
  Q_OBJECT

public:
  explicit TAboutForm(QWidget *parent);

  QLabel *Image1;
  QLabel *Label7;
  QLabel *Label8;
  QLabel *Label10;
  QLabel *Label9;
  QPushButton *btn_OK;

protected:
  void changeEvent(QEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // The link labels in the palette's link colour, again whenever the
  // palette changes.
  void ShowLinkColours();
  void FormShow();
  void Label10Click();
  void Label9Click();
  void btn_OKClick();
};

} // namespace qm
