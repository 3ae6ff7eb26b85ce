/*
 * Paints the tool bar pictures and the program's icon in code with QPainter. ToolPictureIcon
 * clears a small square pixmap and hands its painter to the drawing function of the picture asked
 * for, which sets its own pens and brushes. ProgramIcon paints at whatever size is asked. Nothing
 * is kept between calls.
 */
#include "app/ToolPictures.h"

#include <QPainter>
#include <QPainterPath>

namespace qm {
namespace {

// In pixels. The drawing functions use fixed coordinates for this size and nothing scales them, so
// changing it alone crops or misplaces the pictures.
constexpr int kSize = 24;

void DrawRecord(QPainter &p) {
  QRadialGradient shine(QPointF(9, 9), 11);
  shine.setColorAt(0, QColor(255, 120, 110));
  shine.setColorAt(1, QColor(190, 20, 20));
  p.setPen(QPen(QColor(120, 10, 10), 1));
  p.setBrush(shine);
  p.drawEllipse(QRectF(3.5, 3.5, 17, 17));
}

// The half coordinates put a pen of width 1 on whole pixels: centred on 5.5 it covers 5 to 6,
// where at 5 it would blur over two columns.
void DrawPause(QPainter &p) {
  p.setPen(QPen(QColor(30, 60, 120), 1));
  p.setBrush(QColor(70, 120, 200));
  p.drawRoundedRect(QRectF(5.5, 4.5, 5, 15), 1, 1);
  p.drawRoundedRect(QRectF(13.5, 4.5, 5, 15), 1, 1);
}

void DrawStop(QPainter &p) {
  p.setPen(QPen(QColor(40, 40, 40), 1));
  p.setBrush(QColor(90, 90, 90));
  p.drawRoundedRect(QRectF(5.5, 5.5, 13, 13), 1.5, 1.5);
}

void DrawPlay(QPainter &p) {
  QPainterPath triangle;
  triangle.moveTo(7, 4);
  triangle.lineTo(20, 12);
  triangle.lineTo(7, 20);
  // Without this the outline would lack its left side.
  triangle.closeSubpath();
  p.setPen(QPen(QColor(20, 90, 30), 1));
  p.setBrush(QColor(60, 170, 70));
  p.drawPath(triangle);
}

void DrawOptions(QPainter &p) {
  // Three slider tracks with their knobs; the tracks a middle grey that
  // shows on a light tool bar and on a dark one.
  p.setPen(QPen(QColor(128, 128, 128), 2));
  for (const int y : {6, 12, 18})
    p.drawLine(4, y, 20, y);
  p.setPen(QPen(QColor(40, 40, 40), 1));
  p.setBrush(QColor(230, 170, 40));
  // Each knob is centred on its track: 3.5 + 5 / 2 = 6.
  p.drawRect(QRectF(13.5, 3.5, 4, 5));
  p.drawRect(QRectF(6.5, 9.5, 4, 5));
  p.drawRect(QRectF(11.5, 15.5, 4, 5));
}

void DrawHelp(QPainter &p) {
  p.setPen(QPen(QColor(20, 70, 140), 1));
  p.setBrush(QColor(60, 130, 220));
  p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
  QFont font("Sans Serif");
  font.setPixelSize(15);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(2, 2, 20, 20), Qt::AlignCenter, "?");
}

void DrawHomepage(QPainter &p) {
  QPainterPath roof;
  roof.moveTo(2, 12);
  roof.lineTo(12, 3);
  roof.lineTo(22, 12);
  roof.closeSubpath();
  p.setPen(QPen(QColor(120, 30, 20), 1));
  p.setBrush(QColor(200, 60, 40));
  p.drawPath(roof);
  p.setPen(QPen(QColor(90, 70, 40), 1));
  p.setBrush(QColor(240, 220, 170));
  p.drawRect(QRectF(5.5, 11.5, 13, 9));
  p.setBrush(QColor(120, 80, 40));
  p.drawRect(QRectF(10.5, 14.5, 4, 6));
}

} // namespace

QIcon ToolPictureIcon(ToolPicture picture) {
  QPixmap pixmap(kSize, kSize);
  // A new pixmap's content is undefined until filled.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (picture) {
  case ToolPicture::Record:
    DrawRecord(p);
    break;
  case ToolPicture::Pause:
    DrawPause(p);
    break;
  case ToolPicture::Stop:
    DrawStop(p);
    break;
  case ToolPicture::Play:
    DrawPlay(p);
    break;
  case ToolPicture::Options:
    DrawOptions(p);
    break;
  case ToolPicture::Help:
    DrawHelp(p);
    break;
  case ToolPicture::Homepage:
    DrawHomepage(p);
    break;
  }
  p.end();
  return QIcon(pixmap);
}

QPixmap ProgramIcon(int size) {
  // A microphone over a marsh of reeds.
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // All that follows is drawn in a square of 32 units; at size 64 a pen of 1.5 comes out 3 pixels
  // wide. The divisor is floating, as 16 / 32 in integers would be 0.
  p.scale(size / 32.0, size / 32.0);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 110, 150));
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
  p.setPen(QPen(QColor(120, 190, 90), 1.5));
  for (const int x : {5, 8, 24, 27})
    p.drawLine(QPointF(x, 29), QPointF(x + (x < 16 ? -1 : 1), 19));
  p.setPen(QPen(QColor(30, 30, 30), 1));
  p.setBrush(QColor(225, 225, 230));
  p.drawRoundedRect(QRectF(11.5, 4.5, 9, 15), 4.5, 4.5);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(225, 225, 230), 2));
  // Angles count in sixteenths of a degree: from the left end counter-clockwise through the
  // bottom, y = 10 + 14 = 24, where the stem starts.
  p.drawArc(QRectF(8, 10, 16, 14), 180 * 16, 180 * 16);
  p.drawLine(QPointF(16, 24), QPointF(16, 28));
  p.drawLine(QPointF(12, 28), QPointF(20, 28));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(220, 40, 30));
  p.drawEllipse(QRectF(22, 3, 7, 7));
  p.end();
  return pixmap;
}

} // namespace qm
