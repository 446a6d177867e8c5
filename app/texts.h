// Every text the user can see, in one place, in UTF-16.
//
// The window description, the boxes and the tray take their texts from here
// and nowhere else. Values of the publisher's choosing (contact numbers) live
// in settings/settings.h and are joined to these texts where they are shown.
#pragma once

#include "assets/version.h"

namespace texts {

// The application title: the caption of the window, of every information
// box and error report, and the text of the taskbar button and tray tooltip.
inline constexpr wchar_t kApplicationTitle[] = L"Notabix";
inline constexpr wchar_t kWarningCaption[] = L"警告";

// Start-up.
inline constexpr wchar_t kMissingDatabase[] = L"没有发现数据库\"_.udb\"文件.";

// What was done about the database's journal as it was opened (or a write
// began): the first line, then the engine's own messages. A journal that
// could not be used is named between the two pieces.
inline constexpr wchar_t kJournalKeptBefore[] = L"数据库的日志文件无法使用，已另存为：";
inline constexpr wchar_t kJournalKeptAfter[] = L"。请检查数据库（压缩修复）。";
inline constexpr wchar_t kJournalDealtWith[] = L"数据库上次中断的修改已处理。";
// Followed by the customer-service number and one space.
inline constexpr wchar_t kStartupFailure[] = L"程序发生未知错误,请联系客服 QQ";

// Shut-down: the clipboard is held by another program (reported with the
// full stop the error report adds).
inline constexpr wchar_t kCannotOpenClipboard[] = L"Cannot open clipboard";

// Tabs.
inline constexpr wchar_t kTabNotes[] = L"便签管理";
inline constexpr wchar_t kTabSettings[] = L"软件设置";

// Search row and category filter.
inline constexpr wchar_t kSearchByTitle[] = L"标题";
inline constexpr wchar_t kSearchByRemark[] = L"备注";
inline constexpr wchar_t kSearchPrompt[] = L"请输入搜索关键词";
inline constexpr wchar_t kSearch[] = L"搜索";
inline constexpr wchar_t kRefresh[] = L"刷新";
inline constexpr wchar_t kViewByCategory[] = L"按分类查看";
inline constexpr wchar_t kGridPanel[] = L"Panel4";

// Record form.
inline constexpr wchar_t kCategoryLabel[] = L"分类";
inline constexpr wchar_t kTitleLabel[] = L"标题";
inline constexpr wchar_t kRemarkLabel[] = L"备注";
inline constexpr wchar_t kAddCategory[] = L"+";
inline constexpr wchar_t kDeleteCategory[] = L"-";
inline constexpr wchar_t kAdd[] = L"添加";
inline constexpr wchar_t kModify[] = L"修改";
inline constexpr wchar_t kDelete[] = L"删除";
inline constexpr wchar_t kClearForm[] = L"清空表单";
inline constexpr wchar_t kVersion[] = L"" NOTABIX_VERSION_TEXT;

// The six default categories, in their order.
inline constexpr const wchar_t* kDefaultCategories[] = {L"网站帐号", L"论坛帐号", L"邮箱帐号",
                                                        L"QQ帐号",   L"银行帐号", L"游戏帐号"};

// Category list: the "+" and "-" buttons beside the category field.
inline constexpr wchar_t kFillInCategory[] = L"请填写分类.";
inline constexpr wchar_t kCategoryExists[] = L"该分类已经存在.";
inline constexpr wchar_t kCategoryAdded[] = L"新分类添加成功.";
inline constexpr wchar_t kChooseCategoryToRemove[] = L"请选择要删除的分类.";
inline constexpr wchar_t kConfirmRemoveCategory[] = L"您真的要删除该分类吗?";

// The desktop shortcut to the program: "Notabix.lnk".
inline constexpr wchar_t kShortcutName[] = L"Notabix";

// Settings tab.
inline constexpr wchar_t kCommonOperations[] = L"常用操作";
inline constexpr wchar_t kCompactLabel[] = L"压缩数据库";
inline constexpr wchar_t kCompact[] = L"压缩修复";
inline constexpr wchar_t kSpecialOperations[] = L"特殊操作";
inline constexpr wchar_t kClearAllWarningLabel[] = L"该操作将清空数据库中所有数据,请慎用.";
inline constexpr wchar_t kClearAll[] = L"清空数据";

// Bottom panel and status bar.
inline constexpr wchar_t kSiteLink[] = L"Zembrook网 生活少不了";
inline constexpr wchar_t kCheckForUpdates[] = L"检测更新";
inline constexpr wchar_t kMinimise[] = L"最小化";
// Followed by the support-group number.
inline constexpr wchar_t kSupportGroup[] = L"VantorelQQ群:";

// List views: boxes, and the pieces of the report in status panel 0.
inline constexpr wchar_t kEnterSearchKeyword[] = L"请输入搜索关键词！";
inline constexpr wchar_t kNothingFound[] = L"对不起没有找到相关信息！";
inline constexpr wchar_t kNothingInCategory[] = L"对不起该分类下还没有信息";
// "共" N "条信息"
inline constexpr wchar_t kFullListReportBefore[] = L"共";
inline constexpr wchar_t kFullListReportAfter[] = L"条信息";
// "关于" keyword "的信息,共搜索到" N "条"
inline constexpr wchar_t kSearchReportBefore[] = L"关于";
inline constexpr wchar_t kSearchReportMiddle[] = L"的信息,共搜索到";
inline constexpr wchar_t kSearchReportAfter[] = L"条";
// category "分类下共有" N "条"
inline constexpr wchar_t kCategoryReportMiddle[] = L"分类下共有";
inline constexpr wchar_t kCategoryReportAfter[] = L"条";

// Record editing.
inline constexpr wchar_t kChooseCategory[] = L"请选择分类.";
inline constexpr wchar_t kFillInTitle[] = L"请填写标题.";
inline constexpr wchar_t kFillInName[] = L"请填写姓名.";
inline constexpr wchar_t kNotEditable[] = L"不可编辑";
inline constexpr wchar_t kAdded[] = L"添加成功.";
inline constexpr wchar_t kModified[] = L"修改成功.";
inline constexpr wchar_t kReallyDeleteRecord[] = L"您真的要删除该记录吗?";
// The balloon after a record click: title, and the text after the quoted title.
inline constexpr wchar_t kCopiedBalloonTitle[] = L"提示";
inline constexpr wchar_t kCopiedToClipboard[] = L"已经复制到剪切板.";

// Database maintenance.
inline constexpr wchar_t kCompactionDone[] = L"数据库压缩完成.";
inline constexpr wchar_t kCompactionFailed[] = L"数据库压缩失败.";
inline constexpr wchar_t kReallyDeleteAll[] = L"您真的要删除数据库中所有的记录吗?";

// Tray menu.
inline constexpr wchar_t kMoreFreeSoftware[] = L"更多的免费软件";
inline constexpr wchar_t kShowWindow[] = L"显示窗口";
inline constexpr wchar_t kHideWindow[] = L"隐藏窗口";
inline constexpr wchar_t kExitProgram[] = L"退出程序";
inline constexpr wchar_t kMenuSeparator[] = L"-";

}  // namespace texts
