#pragma once

class QComboBox;

// Fills `box` with the display names of the crawler table in force, in the order of the drop-down
// lists, keeping the entry chosen before when the table still has it (else the first).
void fillCrawlerList(QComboBox *box);
