// Command ids of the messaging windows, shared with the main frame that forwards them.
#pragma once

enum : int {
    ID_MSG_REPLY = 32869,
    ID_MSG_DELETE = 32870,
    ID_MSG_CLEAR_ALL = 32871,
    ID_ATTACH_CLEAR = 32872,
    ID_ATTACH_DELETE = 32873,
    ID_MSG_SEND = 32874,
    ID_ATTACHMENT_OPEN = 32933,
    ID_MSG_DETAIL = 32943,
    ID_MSG_SEND_WINDOW = 33000,
};
