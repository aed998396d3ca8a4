// Icons read from their files when first drawn, not when made.
#include "DeferredIcon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <functional>
#include <utility>

namespace qolt {

namespace {

// Forwards everything to the icon its loader gives, made on the first call that needs it.
class DeferredIconEngine final : public QIconEngine {
public:
    using Loader = std::function<QIcon()>;

    // The loader runs at most once per engine, perhaps long after construction or not at all, so
    // whatever it captures must stay usable until then.
    explicit DeferredIconEngine(Loader loader) : m_loader(std::move(loader)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().pixmap(size, mode, state);
    }
    // Icon() loads first, so the pixmap joins the loaded images; a load that came later would
    // replace m_icon and lose it.
    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override
    {
        Icon().addPixmap(pixmap, mode, state);
    }
    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        Icon().addFile(fileName, size, mode, state);
    }
    QString key() const override { return QStringLiteral("DeferredIconEngine"); }
    // A copy taken before loading gets the loader and loads on its own; one taken afterwards gets
    // the finished icon, as m_loader is null by then.
    QIconEngine* clone() const override
    {
        auto* copy = new DeferredIconEngine(m_loader);
        copy->m_icon = m_icon;
        copy->m_loaded = m_loaded;
        return copy;
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override
    {
        return Icon().availableSizes(mode, state);
    }
    QString iconName() const override { return Icon().name(); }
    void virtual_hook(int id, void* data) override
    {
        // QIcon::isNull() asks the engine through this hook, so even that question triggers the
        // load.
        if (id == QIconEngine::IsNullHook) {
            *static_cast<bool*>(data) = Icon().isNull();
            return;
        }
        QIconEngine::virtual_hook(id, data);
    }

private:
    QIcon& Icon() const
    {
        if (!m_loaded) {
            // Set before the loader runs, so a call that comes back here during loading gets the
            // still empty icon instead of starting the loader again.
            m_loaded = true;
            m_icon = m_loader();
            m_loader = nullptr;
        }
        return m_icon;
    }

    mutable Loader m_loader;
    mutable QIcon m_icon;
    mutable bool m_loaded = false;
};

// The style Qt chose, with its standard icons deferred. An icon asked for with an option of a
// particular kind (a dock's buttons, say) is made at once: only a plain option is kept for later.
class DeferredIconStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        if (option && option->type != QStyleOption::SO_Default)
            return QProxyStyle::standardIcon(which, option, widget);
        // The icon may be drawn after the style or widget is gone. QPointer is null by then, and
        // the lambda uses the application's style or passes no widget.
        QPointer<QStyle> base(baseStyle());
        QPointer<QWidget> asker(const_cast<QWidget*>(widget));
        const bool withOption = option != nullptr;
        // Copied because the caller's option need not outlive this call. Only the plain
        // QStyleOption part is kept, which is why other kinds were answered above.
        const QStyleOption kept = withOption ? *option : QStyleOption();
        return QIcon(new DeferredIconEngine([base, asker, which, withOption, kept] {
            QStyle* style = base ? base.data() : QApplication::style();
            return style->standardIcon(which, withOption ? &kept : nullptr, asker.data());
        }));
    }
};

} // namespace

QIcon DeferredIcon(const QString& path)
{
    return QIcon(new DeferredIconEngine([path] { return QIcon(path); }));
}

void DeferStandardIcons()
{
    QStyle* chosen = QApplication::style();
    // Also makes a second call do nothing, since the style installed below is itself a
    // QProxyStyle.
    if (!chosen || qobject_cast<QProxyStyle*>(chosen))
        return;
    // The proxy takes ownership of the style it wraps, so it gets a new one made from the current
    // style's name. A name the factory does not know gives null and leaves the style unchanged.
    if (QStyle* base = QStyleFactory::create(chosen->objectName()))
        QApplication::setStyle(new DeferredIconStyle(base));
}

} // namespace qolt
