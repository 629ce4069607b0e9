#include "notify/cascade.h"

POINT NextCascadePosition(POINT shownAt, SIZE window, int captionHeight, SIZE screen)
{
    POINT next = {shownAt.x + captionHeight, shownAt.y + captionHeight};
    if (window.cx + next.x > screen.cx)
        next.x = 0;
    if (window.cy + next.y > screen.cy)
        next.y = 0;
    return next;
}
