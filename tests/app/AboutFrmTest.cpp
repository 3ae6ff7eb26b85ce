/*
 * Drives the about box through its widgets and checks its version line, the labels that open links
 * and their colours. SetUp runs the base fixture's set-up before creating the windows, so
 * AboutForm exists when a test begins. ShownVersion goes through one whole showing, while Click
 * imitates the mouse. The requests to open a link are then read back from shell_.
 */
#include "app/AboutFrm.h"

#include "app/Links.h"
#include "app/MainWindowFixture.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class AboutFrm : public qmtest::MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    CreateWindows();
  }
  // Takes the text while the box is shown, then closes it with OK, so that the next call is a new
  // showing and can pick up a changed init.ini.
  QString ShownVersion() {
    AboutForm->show();
    const QString text = AboutForm->Label7->text();
    AboutForm->btn_OK->click();
    return text;
  }
  void Click(QWidget *label) {
    const QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, label->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The button is already up at a release, so it is named as the cause but missing from the
    // buttons held.
    QMouseEvent release(QEvent::MouseButtonRelease, at, label->mapToGlobal(at),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(label, &press);
    QApplication::sendEvent(label, &release);
  }
  std::string InitIni() const { return dir_.File("init.ini"); }
};

TEST_F(AboutFrm, TheVersionLineComesFromInitIniAtEveryShowing) {
  struct Case {
    const char *content; // null: no file
    const char *shown;
  };
  // A missing file, section or key gives the built-in text, but a key that is present and empty
  // gives an empty line. Section and key match in either case.
  for (const Case c : {Case{nullptr, "Quillmarsh 1.5"},
                       Case{"[software]\r\nversion=Marsh Recorder 2.0\r\n",
                            "Marsh Recorder 2.0"},
                       Case{"[Software]\nVERSION=Case Blind\n", "Case Blind"},
                       Case{"[software]\r\nversion=\r\n", ""},
                       Case{"[software]\r\nother=1\r\n", "Quillmarsh 1.5"},
                       Case{"[elsewhere]\r\nversion=No\r\n", "Quillmarsh 1.5"}}) {
    SCOPED_TRACE(c.content ? c.content : "no file");
    // Removing a file that does not exist is no error, so the first case needs no file to begin
    // with.
    if (c.content)
      qmtest::WriteFile(InitIni(), c.content);
    else
      fs::remove(InitIni());
    EXPECT_EQ(ShownVersion().toStdString(), c.shown);
    EXPECT_FALSE(AboutForm->isVisible()) << "OK closes the box";
  }
}

TEST_F(AboutFrm, TheLinkLabelsOpenTheirLinksThroughTheShell) {
  AboutForm->show();
  Click(AboutForm->Label10);
  Click(AboutForm->Label9);
  Click(AboutForm->Label8);
  // Three clicks give two requests, as Label8 opens nothing. The assertion also guards the
  // indexing below.
  ASSERT_EQ(shell_.size(), 2u);
  EXPECT_EQ(shell_[0].file, qm::SupportMailLink);
  EXPECT_EQ(shell_[1].file, qm::HomePageLink);
  for (const auto &r : shell_) {
    EXPECT_EQ(r.owner, nullptr) << "the desktop owns the call";
    EXPECT_EQ(r.verb, "Open");
    EXPECT_EQ(r.parameters, "");
    EXPECT_EQ(r.directory, "");
    EXPECT_EQ(r.show, platform::SW_SHOWNORMAL);
  }
  EXPECT_TRUE(AboutForm->isVisible()) << "the box does not close for a link";
  EXPECT_FALSE(fs::exists(InitIni())) << "the box never writes the file";
}

} // namespace

namespace {

// The links take the palette's link colour, and follow a change of theme.
TEST_F(AboutFrm, LinksShowThePalettesLinkColour) {
  for (QLabel *link : {AboutForm->Label10, AboutForm->Label9})
    EXPECT_EQ(link->palette().color(QPalette::WindowText),
              AboutForm->palette().color(QPalette::Link));
  QPalette dark = AboutForm->palette();
  dark.setColor(QPalette::Window, QColor(40, 40, 40));
  dark.setColor(QPalette::WindowText, QColor(220, 220, 220));
  dark.setColor(QPalette::Link, QColor(120, 170, 255));
  // Set on the form alone, so the labels must pick up the new colour by themselves.
  AboutForm->setPalette(dark);
  for (QLabel *link : {AboutForm->Label10, AboutForm->Label9})
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(120, 170, 255));
  EXPECT_EQ(AboutForm->Label8->palette().color(QPalette::WindowText),
            QColor(220, 220, 220))
      << "the other labels keep the theme's text colour";
}

} // namespace
