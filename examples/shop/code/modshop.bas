Attribute VB_Name = "modShop"
' modShop - prices, tax and the order lines of the shop
Option Explicit

Public Const TAX_RATE As Double = 0.2
Private Const MAX_LINES = 100

Public Enum PayMethod
    pmCash = 1
    pmCard
    pmInvoice
End Enum

Public Type OrderLine
    Item As String * 30
    Quantity As Integer
    Price As Currency
End Type

Private Declare Function GetTickCount Lib "kernel32" () As Long

Public Lines(1 To MAX_LINES) As OrderLine
Public LineCount As Integer

Public Function LineTotal(ByVal Index As Integer) As Currency
    With Lines(Index)
        LineTotal = .Quantity * .Price
    End With
End Function

Public Function OrderTotal(Optional ByVal Method As PayMethod = pmCash) As Currency
    Dim i As Integer, Sum As Currency
    For i = 1 To LineCount
        Sum = Sum + LineTotal(i)
    Next i
    If Method = pmInvoice Then Sum = Sum * (1 + TAX_RATE)
    OrderTotal = Sum
End Function

Public Sub AddLine(ByVal Item As String, ByVal Quantity As Integer, _
                   ByVal Price As Currency)
    If LineCount = MAX_LINES Then GoTo Full
    LineCount = LineCount + 1
    Lines(LineCount).Item = Item: Lines(LineCount).Quantity = Quantity
    Lines(LineCount).Price = Price
    Exit Sub
Full:
    Err.Raise vbObjectError + 1, "modShop", "Too many lines"
End Sub

Public Function Ticket() As String
    Ticket = "T" & Hex$(GetTickCount())
End Function
