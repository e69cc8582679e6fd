' orders.bas - totals of the open orders, one line a customer
' A long statement goes on over several lines with " _" at the end _
  of each, and so may a comment: these two lines are both comment.
DECLARE FUNCTION OrderTotal# (Qty%, Price#, Discount#)

DIM Customer$, Qty%, Price#, Discount#
READ Customer$, Qty%, Price#, Discount#
DO WHILE Customer$ <> "*"
	PRINT Customer$; TAB(20); _
	      OrderTotal#(Qty%, Price#, _
	                  Discount#)   ' at most 2 decimals
	READ Customer$, Qty%, Price#, Discount#
LOOP

FUNCTION OrderTotal# (Qty%, Price#, Discount#)
	OrderTotal# = Qty% * Price# * (1 - Discount#) ' no rounding _
	here: PRINT USING does it
END FUNCTION

DATA "Miller & Sons", 12, 2.5, .1
DATA "*", 0, 0, 0
