/*
 * Builds a horizontal row of checkable push buttons held in an exclusive QButtonGroup whose ids
 * are the segment indices, so selectedIndex simply reads the checked id. A user's click reaches
 * selectedIndexChanged through the group's idClicked signal, while setSelectedIndex checks a
 * button with the group's signals blocked. A style sheet built from the current palette joins the
 * segments and rounds the outer ends, and it is rebuilt whenever the palette changes.
 */
#include "app/settings/SegmentedControl.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>

SegmentedControl::SegmentedControl(const QStringList& titles, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    group_.setExclusive(true);
    for (int i = 0; i < titles.size(); ++i) {
        auto* segment = new QPushButton(titles[i], this);
        segment->setCheckable(true);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The property picks a rule in the style sheet below; since i == 0 is tested first, a lone
        // segment counts as "first" and gets only its left corners rounded.
        segment->setProperty("segmentPosition", i == 0 ? "first" : i == titles.size() - 1 ? "last" : "middle");
        group_.addButton(segment, i);
        layout->addWidget(segment);
    }
    // With no titles there is no button 0, nothing is checked, and selectedIndex answers -1.
    if (auto* first = group_.button(0)) first->setChecked(true);
    connect(&group_, &QButtonGroup::idClicked, this, &SegmentedControl::selectedIndexChanged);
    applyStyle();
}

void SegmentedControl::setSelectedIndex(int index)
{
    const QSignalBlocker blocker(&group_);
    // An index with no button leaves the current selection as it was.
    if (auto* segment = group_.button(index)) segment->setChecked(true);
}

void SegmentedControl::changeEvent(QEvent* event)
{
    // Rebuilding here keeps the colours in step when the system switches between light and dark.
    if (event->type() == QEvent::PaletteChange) applyStyle();
    QWidget::changeEvent(event);
}

void SegmentedControl::applyStyle()
{
    // Colours come from the palette in effect, so light and dark both read well.
    const QPalette& pal = palette();
    const QString css = QStringLiteral(
        "QPushButton { border: 1px solid %1; background: %2; color: %3; padding: 3px 10px; border-radius: 0; }"
        "QPushButton:checked { background: %4; color: %5; }"
        "QPushButton[segmentPosition=\"first\"] { border-top-left-radius: 5px; border-bottom-left-radius: 5px; }"
        "QPushButton[segmentPosition=\"last\"] { border-top-right-radius: 5px; border-bottom-right-radius: 5px;"
        " border-left: none; }"
        "QPushButton[segmentPosition=\"middle\"] { border-left: none; }")
        .arg(pal.color(QPalette::Mid).name(), pal.color(QPalette::Button).name(),
             pal.color(QPalette::ButtonText).name(), pal.color(QPalette::Highlight).name(),
             pal.color(QPalette::HighlightedText).name());
    // Only a changed sheet is applied, so a palette change that leaves these colours as they were
    // does not restyle the segments.
    if (styleSheet() != css) setStyleSheet(css);
}
