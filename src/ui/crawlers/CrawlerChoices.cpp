#include "ui/crawlers/CrawlerChoices.h"

#include "core/crawlers/CrawlerTable.h"

#include <QComboBox>

void fillCrawlerList(QComboBox *box)
{
    const QString chosen = box->currentText();
    const CrawlerTablePtr table = currentCrawlerTable();
    box->clear();
    for (const int index : table->listOrder())
        box->addItem((*table)[size_t(index)].displayName);
    box->setCurrentIndex(std::max(0, box->findText(chosen, Qt::MatchExactly)));
}
