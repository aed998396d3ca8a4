// The UI kit's title bar of frameless windows.
#include "tq/TqTitleBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>

namespace {
QToolButton* makeButton(QWidget* parent, const char* objectName, QStyle::StandardPixmap icon)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setFixedSize(24, 24);
    return button;
}
} // namespace

TqTitleBar::TqTitleBar(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 3, 0);
    layout->setSpacing(4);

    m_pIcon = new QLabel(this);
    m_pIcon->setObjectName(QStringLiteral("titleIconLabel"));
    m_pIcon->setFixedSize(16, 16);
    m_pIcon->setPixmap(style()->standardIcon(QStyle::SP_TitleBarMenuButton).pixmap(16, 16));
    m_pText = new QLabel(this);
    m_pText->setObjectName(QStringLiteral("titleTextLabel"));
    m_pText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    m_pMinButton = makeButton(this, "titleMinButton", QStyle::SP_TitleBarMinButton);
    m_pMaxButton = makeButton(this, "titleMaxButton", QStyle::SP_TitleBarMaxButton);
    m_pCloseButton = makeButton(this, "titleCloseButton", QStyle::SP_TitleBarCloseButton);

    layout->addWidget(m_pIcon);
    layout->addWidget(m_pText);
    layout->addWidget(m_pMinButton);
    layout->addWidget(m_pMaxButton);
    layout->addWidget(m_pCloseButton);

    connect(m_pMinButton, &QToolButton::clicked, this, &TqTitleBar::minRequested);
    connect(m_pMaxButton, &QToolButton::clicked, this, &TqTitleBar::maxRequested);
    connect(m_pCloseButton, &QToolButton::clicked, this, &TqTitleBar::closeRequested);
}

TqTitleBar::~TqTitleBar() = default;

void TqTitleBar::setText(const QString& text)
{
    m_pText->setText(text);
}

QString TqTitleBar::text() const
{
    return m_pText->text();
}

void TqTitleBar::setIconVisible(bool visible)
{
    m_pIcon->setVisible(visible);
}

void TqTitleBar::setMaxButtonVisible(bool visible)
{
    m_pMaxButton->setVisible(visible);
}

void TqTitleBar::setMinButtonVisible(bool visible)
{
    m_pMinButton->setVisible(visible);
}

void TqTitleBar::setCloseButtonVisible(bool visible)
{
    m_pCloseButton->setVisible(visible);
}

void TqTitleBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_lastGlobalPos = event->globalPos();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TqTitleBar::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        const QPoint offset = event->globalPos() - m_lastGlobalPos;
        m_lastGlobalPos = event->globalPos();
        if (!offset.isNull())
            emit moveRequested(event->globalPos(), offset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TqTitleBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}
