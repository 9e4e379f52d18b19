#include "app/settings/AboutSettingsView.h"

#include "app/InfoString.h"
#include "app/StyledText.h"
#include "app/settings/UpdateCheckButton.h"

#include <QPushButton>
#include <QVBoxLayout>

AboutSettingsView::AboutSettingsView(Updater& updater, QWidget* parent) : QWidget(parent), updater_(updater)
{
    auto* stack = new QVBoxLayout(this);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    QFont titleFont = font();
    titleFont.setPixelSize(22);
    stack->addWidget(new StyledText(tr("Tavimor"), titleFont, SemanticColor::primary(), QMargins(0, 0, 0, 2), {}, this));

    versionText_ = new StyledText(tr("Version ") + shortVersionString(), font(), SemanticColor::primary(0.75),
                                  QMargins(0, 0, 0, 4), {}, this);
    stack->addWidget(versionText_);

    checkForUpdatesButton_ = new UpdateCheckButton(tr("Check for Updates…"), updater_, this);
    stack->addWidget(checkForUpdatesButton_, 0, Qt::AlignLeft);
}
