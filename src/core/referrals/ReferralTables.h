#pragma once

#include "core/referrals/ReferralAnalysis.h"
#include "core/tables/ResultTable.h"

// The referral result's tables, described once for the page, its CSV export and the command line.
// `group` picks one owner group of the result; -1 takes every group together.

// Per owner and kind: 来源 | 类型 | 来访次数 | 访客IP数 | 抓取次数 | 每次来访的抓取次数 | 被抓取的网址数 |
// 有来访的网址数 | 首次来访 | 最近来访; groups with a visit or a crawl, the most visits first.
ResultTablePtr referralOwnerTable(const ReferralResult &result);
// The group of each row of referralOwnerTable, in its order.
std::vector<int> referralOwnerRows(const ReferralResult &result);

// The landing pages: URLs that the group sent visitors to, with its crawlers' crawls; the most
// visited first.
ResultTablePtr landingPageTable(const std::shared_ptr<const ReferralResult> &result, int group);
// URLs that the group's crawlers fetched and it sent no visitor to, the most crawled first.
ResultTablePtr crawledNotVisitedTable(const std::shared_ptr<const ReferralResult> &result, int group);
// URLs that the group sent visitors to and its crawlers never fetched, the most visited first.
ResultTablePtr visitedNotCrawledTable(const std::shared_ptr<const ReferralResult> &result, int group);

// The sources in force as a table: 来源 | 类型 | 产品 | 主机 | utm_source.
ResultTablePtr sourceListTable(const std::vector<ReferralSource> &sources);

// The kind as shown.
QString kindText(SourceKind kind);
