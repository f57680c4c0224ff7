/*
 * Orders controls by where they stand in their window and uses that order for keyboard focus.
 * InScreenOrder does the sorting; ChainTabOrder feeds its result to Qt's Tab chain, while
 * TabStopsOf gathers a window's current stops and FocusNextInScreenOrder moves focus among them.
 * The stops are gathered afresh on every call, so moved, hidden or disabled controls are taken
 * into account.
 */
#include "tab_order.h"

#include <QApplication>
#include <QRect>
#include <QWidget>

#include <algorithm>

namespace tsr {

namespace {

QRect inWindow(const QWidget *w)
{
    // Window coordinates let controls under different parents be compared on one scale.
    return {w->mapTo(w->window(), QPoint(0, 0)), w->size()};
}

bool takesTab(const QWidget *w)
{
    return (w->focusPolicy() & Qt::TabFocus) != 0;
}

} // namespace

std::vector<QWidget *> InScreenOrder(std::vector<QWidget *> controls)
{
    std::vector<std::pair<QRect, QWidget *>> placed;
    placed.reserve(controls.size());
    for (QWidget *w : controls) {
        if (w != nullptr) {
            placed.emplace_back(inWindow(w), w);
        }
    }
    // Sorting by top, then left, puts each row's topmost control first, where the grouping pass
    // below starts its row.
    std::stable_sort(placed.begin(), placed.end(), [](const auto &a, const auto &b) {
        return a.first.top() != b.first.top() ? a.first.top() < b.first.top()
                                              : a.first.left() < b.first.left();
    });
    std::vector<QWidget *> ordered;
    ordered.reserve(placed.size());
    for (std::size_t first = 0; first < placed.size();) {
        const QRect &anchor = placed[first].first;
        std::size_t end = first + 1;
        while (end < placed.size() &&
               placed[end].first.top() < anchor.top() + std::max(1, anchor.height() / 2)) {
            ++end;
        }
        // Within a row only left counts, so a control sitting slightly higher but further right
        // still follows its neighbour.
        std::stable_sort(placed.begin() + static_cast<std::ptrdiff_t>(first),
                         placed.begin() + static_cast<std::ptrdiff_t>(end),
                         [](const auto &a, const auto &b) {
                             return a.first.left() < b.first.left();
                         });
        for (std::size_t i = first; i < end; ++i) {
            ordered.push_back(placed[i].second);
        }
        first = end;
    }
    return ordered;
}

void ChainTabOrder(std::vector<QWidget *> controls)
{
    const std::vector<QWidget *> ordered = InScreenOrder(std::move(controls));
    for (std::size_t i = 1; i < ordered.size(); ++i) {
        // setTabOrder(a, b) puts b right after a, so chaining each pair in turn builds the whole
        // sequence behind the first control.
        QWidget::setTabOrder(ordered[i - 1], ordered[i]);
    }
}

std::vector<QWidget *> TabStopsOf(QWidget *window)
{
    std::vector<QWidget *> stops;
    if (window == nullptr) {
        return stops;
    }
    const QList<QWidget *> all = window->findChildren<QWidget *>();
    for (QWidget *w : all) {
        // w->window() != window drops controls inside child windows; isVisibleTo judges visibility
        // relative to the window, so a window not yet shown still yields its stops.
        if (w->isWindow() || !takesTab(w) || !w->isEnabled() || !w->isVisibleTo(window) ||
            w->window() != window) {
            continue;
        }
        bool inner = false;
        // A control under an ancestor that takes Tab focus, or that hands focus to a proxy, is
        // part of that ancestor and not a stop of its own.
        for (QWidget *p = w->parentWidget(); p != nullptr && p != window; p = p->parentWidget()) {
            if (takesTab(p) || p->focusProxy() != nullptr) {
                inner = true;
                break;
            }
        }
        if (!inner) {
            stops.push_back(w);
        }
    }
    return InScreenOrder(std::move(stops));
}

bool FocusNextInScreenOrder(QWidget *window, bool next)
{
    const std::vector<QWidget *> stops = TabStopsOf(window);
    if (stops.empty()) {
        return false;
    }
    const QWidget *focus = QApplication::focusWidget();
    auto at = stops.end();
    for (auto it = stops.begin(); it != stops.end(); ++it) {
        // Focus counts as at a stop when it is on the stop, inside it, or on the stop's focus
        // proxy.
        if (focus != nullptr && (*it == focus || (*it)->isAncestorOf(focus) ||
                                 (*it)->focusProxy() == focus)) {
            at = it;
            break;
        }
    }
    QWidget *target = nullptr;
    // With focus outside every stop, moving forward goes to the first stop and moving back to the
    // last.
    if (at == stops.end()) {
        target = next ? stops.front() : stops.back();
    } else if (next) {
        target = std::next(at) == stops.end() ? stops.front() : *std::next(at);
    } else {
        target = at == stops.begin() ? stops.back() : *std::prev(at);
    }
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace tsr
