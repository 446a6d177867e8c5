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

// A note of the listing that could not be read shows this in each field that
// could not be read; after the view, one box: before, the count, after.
inline constexpr wchar_t kUnreadableField[] = L"无法读取";
inline constexpr wchar_t kUnreadableNotesBefore[] = L"数据库文件有损坏,有";
inline constexpr wchar_t kUnreadableNotesAfter[] =
    L"条信息无法读取,列表中显示为\"无法读取\".请到\"软件设置\"中点击\"压缩修复\",它会修复数据库并保留原文件.";
// "修改" of a note that could not be read whole (its 编号 or any other field):
// refused, since the marker would become its data. Punctuated as the box
// above (and ending in '.', which the error box's full-stop rule keeps).
inline constexpr wchar_t kUnreadableNoteNotModified[] =
    L"这条信息无法完整读取,不能修改.请先到\"软件设置\"中点击\"压缩修复\".";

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
// A compaction that found the database damaged and repaired it: one more
// information box after kCompactionDone, in this order: the first line;
// kRepairNothingLost, or kRepairUnreadBefore and one line per note (or
// place) that could not be read (at most kRepairUnreadShown, then
// "另有 N 条无法读取。"); then where the original was kept.
inline constexpr wchar_t kRepairDone[] = L"数据库文件有损坏，压缩时已经修复。";
inline constexpr wchar_t kRepairNothingLost[] = L"所有记录都已恢复，没有丢失任何内容。";
inline constexpr wchar_t kRepairUnreadBefore[] = L"以下内容无法读取，未能恢复：";
// One note, by what the file still says of it: 编号 360 "工商银行-359" 的备注无法读取,
// 编号 360 "工商银行-359" 无法读取, 编号 201 无法读取; nothing of it left: 第 46 页上的一条记录无法读取;
// a page none of whose notes is known: 第 46 页上的记录无法读取.
inline constexpr wchar_t kLostNoteNumber[] = L"编号 ";
inline constexpr wchar_t kLostNoteTitleBefore[] = L" \"";
inline constexpr wchar_t kLostNoteTitleAfter[] = L"\"";
inline constexpr wchar_t kLostNoteFieldBefore[] = L" 的";
inline constexpr wchar_t kLostNoteWhole[] = L" 无法读取";
inline constexpr wchar_t kLostNoteUnreadable[] = L"无法读取";
inline constexpr wchar_t kLostNotePageBefore[] = L"第 ";
inline constexpr wchar_t kLostNoteOnPageOne[] = L" 页上的一条记录无法读取";
inline constexpr wchar_t kLostNoteOnPageAll[] = L" 页上的记录无法读取";
// A row of another table (a system table), by its place: 表“MSysObjects”第 12 页第 3 行[的“X”字段];
// a whole page: 表“MSysObjects”第 12 页（整页）.
inline constexpr wchar_t kRepairPlaceTable[] = L"表“";
inline constexpr wchar_t kRepairPlacePage[] = L"”第 ";
inline constexpr wchar_t kRepairPlaceSlot[] = L" 页第 ";
inline constexpr wchar_t kRepairPlaceRow[] = L" 行";
inline constexpr wchar_t kRepairPlaceWholePage[] = L" 页（整页）";
inline constexpr wchar_t kRepairPlaceColumnBefore[] = L"的“";
inline constexpr wchar_t kRepairPlaceColumnAfter[] = L"”字段";
inline constexpr unsigned kRepairUnreadShown = 10;
inline constexpr wchar_t kRepairMoreBefore[] = L"另有 ";
inline constexpr wchar_t kRepairMoreAfter[] = L" 条无法读取。";
inline constexpr wchar_t kRepairKeptOriginal[] = L"损坏前的数据库文件已原样保存为：";

// Failures: what the default error report says for each kind of error the
// database and the services raise (app/failure_texts.cpp picks), followed
// there by the error's own message on a second line. Full stops are ASCII,
// as in every fixed text, so the report adds none of its own.
inline constexpr wchar_t kFailureInUse[] = L"数据库正被另一个程序使用,这次操作没有完成.请关闭那个程序后再试.";
inline constexpr wchar_t kFailureInUseReading[] = L"数据库正被另一个程序读取,这次操作没有完成";
inline constexpr wchar_t kFailureInUseWriting[] = L"数据库正被另一个程序修改,这次操作没有完成";
// "(已等待" N "秒)"
inline constexpr wchar_t kFailureWaitedBefore[] = L"(已等待";
inline constexpr wchar_t kFailureWaitedAfter[] = L"秒)";
inline constexpr wchar_t kFailureTryAgain[] = L".请稍后再试.";
// Where the database is named, it stands between ASCII double quotes, as in
// the missing-database text: "数据库文件\"" path "\"是只读的,...".
inline constexpr wchar_t kFailureReadOnlyBefore[] = L"数据库文件\"";
inline constexpr wchar_t kFailureReadOnlyAfter[] = L"\"是只读的,修改没有保存.请在文件属性中去掉\"只读\"后再试.";
// A folder that takes no new file (the journal is written beside the database).
inline constexpr wchar_t kFailureAccessDeniedBefore[] = L"没有权限写入数据库所在的文件夹\"";
inline constexpr wchar_t kFailureAccessDeniedAfter[] = L"\",修改没有保存.请把程序放到可以写入的文件夹后再试.";
inline constexpr wchar_t kFailureDiskFull[] = L"磁盘空间不足,修改没有保存.请清理磁盘后再试.";
inline constexpr wchar_t kFailureMissingBefore[] = L"找不到数据库文件\"";
inline constexpr wchar_t kFailureMissingAfter[] = L"\".";
inline constexpr wchar_t kFailureIoBefore[] = L"读写数据库文件\"";
inline constexpr wchar_t kFailureIoAfter[] = L"\"时出错,这次操作没有完成.";
inline constexpr wchar_t kFailureWrongPassword[] = L"数据库密码不正确,无法打开数据库.请检查程序的数据库密码设置.";
inline constexpr wchar_t kFailureDamaged[] =
    L"数据库文件已损坏,这次操作没有完成.请到\"软件设置\"中点击\"压缩修复\",它会修复数据库并保留原文件.";
inline constexpr wchar_t kFailureNotOurFormatBefore[] = L"文件\"";
inline constexpr wchar_t kFailureNotOurFormatAfter[] = L"\"不是本程序能打开的数据库.";
// "内容太长,没有保存:分类最多" 50 "个字符,标题最多" 255 "个字符."
inline constexpr wchar_t kFailureTooLongBefore[] = L"内容太长,没有保存:分类最多";
inline constexpr wchar_t kFailureTooLongMiddle[] = L"个字符,标题最多";
inline constexpr wchar_t kFailureTooLongAfter[] = L"个字符.";
inline constexpr wchar_t kFailureDuplicate[] = L"数据库中已有相同编号的记录,没有保存.";
inline constexpr wchar_t kFailureReadOnlyTable[] = L"数据库中的便签表只能读取,不能修改.";
inline constexpr wchar_t kFailureSearchPattern[] = L"搜索关键词中的方括号没有配对,无法搜索.";
inline constexpr wchar_t kFailureNotesTable[] = L"数据库中没有本程序的便签表,或者它的结构不对.";
// The copy kept beside the database before the day's first write or before
// "清空数据" could be made for no reason the sentences above name: nothing
// was written.
inline constexpr wchar_t kFailureBackupBefore[] = L"无法在数据库所在的文件夹\"";
inline constexpr wchar_t kFailureBackupAfter[] = L"\"中保存数据库的副本,这次操作没有进行,所有记录都没有改变.";
inline constexpr wchar_t kFailureUnexpected[] = L"操作没有完成,发生了意外的错误.";

// Tray menu.
inline constexpr wchar_t kMoreFreeSoftware[] = L"更多的免费软件";
inline constexpr wchar_t kShowWindow[] = L"显示窗口";
inline constexpr wchar_t kHideWindow[] = L"隐藏窗口";
inline constexpr wchar_t kExitProgram[] = L"退出程序";
inline constexpr wchar_t kMenuSeparator[] = L"-";

}  // namespace texts
