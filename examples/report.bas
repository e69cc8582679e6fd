' report.bas - monthly sales summary
DECLARE SUB PrintLine (Label$, Amount#)
DECLARE FUNCTION Percent! (Part#, Whole#)

DIM Sales#(1 TO 12)
FOR m = 1 TO 12: READ Sales#(m): Year# = Year# + Sales#(m): NEXT m

CLS
PRINT "Sales report"; TAB(40); DATE$
FOR m = 1 TO 12
	PrintLine "Month" + STR$(m), Sales#(m)	' one line a month
NEXT
PRINT STRING$(40, "-")
PrintLine "Total", Year#
Rem "Best" is the month with the highest sales
best = 1: FOR m = 2 TO 12: IF Sales#(m) > Sales#(best) THEN best = m
NEXT m: PRINT "Best month:"; best; "("; Percent!(Sales#(best), Year#); "%)"
END

DATA 1200.5, 980, 1430.25, 1100, 1500, 1620.75
DATA 1710, 1690, 1400, 1350.5, 1800, 2400.25

SUB PrintLine (Label$, Amount#)
	PRINT Label$; TAB(30); USING "#####.##"; Amount#
END SUB

FUNCTION Percent! (Part#, Whole#)
	IF Whole# = 0 THEN Percent! = 0: EXIT FUNCTION   ' nothing sold
	Percent! = Part# * 100 / Whole#
END FUNCTION
