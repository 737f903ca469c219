#include "coverage/StoreFields.h"

namespace CoverageFields {

std::vector<FieldBlock> fieldBlocksOf(const LogStore &store)
{
    FieldBlock block;
    for (int c = 0; c < store.fieldCount(); ++c)
        block.fieldOfColumn.push_back(c);
    return { std::move(block) };
}

int columnOf(const LogStore &store, QStringView fieldName)
{
    const QStringList &names = store.fieldNames();
    for (qsizetype k = 0; k < names.size(); ++k) {
        if (names[k].compare(fieldName, Qt::CaseInsensitive) == 0)
            return int(k);
    }
    return -1;
}

} // namespace CoverageFields
