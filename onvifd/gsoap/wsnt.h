// The two notification types that the services' schema names, as open
// content: onvifd serves no events, so their members are never read.
//gsoap wsnt schema namespace: http://docs.oasis-open.org/wsn/b-2
//gsoap wsnt schema elementForm: qualified
//gsoap wsnt schema attributeForm: unqualified

typedef struct wsnt__FilterType
{
  _XML __any;
} wsnt__FilterType;

typedef struct wsnt__NotificationMessageHolderType
{
  _XML __any;
} wsnt__NotificationMessageHolderType;
