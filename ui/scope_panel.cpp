#include "scope_panel.h"

#include "scope_trace.h"

#include <QPainter>
#include <QPaintEvent>

ScopePanel::ScopePanel(QWidget *parent, QSize size)
    : QWidget(parent), picture_(size, QImage::Format_RGB32)
{
    setFixedSize(size);
    setAttribute(Qt::WA_OpaquePaintEvent);
    picture_.fill(Qt::black);
    drawScopeFrame(picture_, palette().color(QPalette::Dark).rgb(), palette().color(QPalette::Light).rgb());
}

void ScopePanel::drawTrace(const std::byte *samples, std::int32_t length)
{
    // Restoring the bevels first removes points of the previous trace that
    // fell on them.
    drawScopeFrame(picture_, palette().color(QPalette::Dark).rgb(), palette().color(QPalette::Light).rgb());
    drawScopeTrace(picture_, samples, length);
    update();
}

void ScopePanel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.drawImage(event->rect(), picture_, event->rect());
}
