/*
 * Builds the About tab as one column aligned to the top left: the application title in an enlarged
 * font, a version line and an update-check button tied to the given updater.
 */
#include "app/settings/AboutSettingsView.h"

#include "app/InfoString.h"
#include "app/StyledText.h"
#include "app/settings/UpdateCheckButton.h"

#include <QFontInfo>
#include <QPushButton>

#include <algorithm>
#include <QVBoxLayout>

AboutSettingsView::AboutSettingsView(Updater& updater, QWidget* parent) : QWidget(parent), updater_(updater)
{
    auto* stack = new QVBoxLayout(this);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The title takes 5/3 of the widget font's pixel size and never less than 22 pixels. A
    // 13-pixel font gives 13*5/3 = 21, so 22 is used; an 18-pixel font gives 30.
    QFont titleFont = font();
    // The title stays well above the text also when the desktop's font is large.
    titleFont.setPixelSize(std::max(22, QFontInfo(font()).pixelSize() * 5 / 3));
    stack->addWidget(new StyledText(tr("Tavimor"), titleFont, SemanticColor::primary(), QMargins(0, 0, 0, 2), {}, this));

    versionText_ = new StyledText(tr("Version ") + shortVersionString(), font(), SemanticColor::primary(0.75),
                                  QMargins(0, 0, 0, 4), {}, this);
    stack->addWidget(versionText_);

    checkForUpdatesButton_ = new UpdateCheckButton(tr("Check for Updates…"), updater_, this);
    stack->addWidget(checkForUpdatesButton_, 0, Qt::AlignLeft);
}
