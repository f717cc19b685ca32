// What only the status LCD's tests reach: the driver's descriptors
// forgotten, so the next lcd_start_init opens the lines again, and the
// encoder page's alternation back at its start.
#pragma once

void lcd_close_for_test();
void lcd_pages_reset_for_test();
