// Command ids of the document list, its context menu 143 and the documents pane's toolbar 703.
#pragma once

namespace vk {

constexpr int ID_DOC_OPEN = 32804;
constexpr int ID_DOC_NEW = 32805;
constexpr int ID_DOC_ADD_TO_DOCK = 32806;
constexpr int ID_DOC_CUT = 32807;
constexpr int ID_DOC_DELETE = 32808;
constexpr int ID_DOC_CLEAR_LIST = 32813;
constexpr int ID_DOC_ADD_DESCRIPTION = 38802;
constexpr int ID_DOC_DELETE_DESCRIPTION = 38803;
constexpr int ID_DOC_ATTACH_TO_MESSAGE = 38807;
// The two approve ids are not neighbours: a range test from 32957 to 32967 would also catch
// restore at 32958, so compare these ids one by one.
constexpr int ID_DOC_APPROVE_LOCK = 32957;
constexpr int ID_DOC_APPROVE_NO_LOCK = 32967;
constexpr int ID_DOC_RESTORE = 32958;
constexpr int ID_DOC_LOCK = 32968;
constexpr int ID_DOC_UNLOCK = 32969;

// These ids stay outside 4999 to 5999, the range wxWidgets keeps for its stock ids.
constexpr int ID_FILTER = 4107;
constexpr int ID_PAGE_BOX = 22920;
constexpr int ID_PAGE_PREVIOUS = 22922;
constexpr int ID_PAGE_NEXT = 22923;

constexpr int IDR_DOCUMENT_LIST_MENU = 143;
constexpr int IDR_DOCUMENTS_TOOLBAR = 703;

}  // namespace vk
