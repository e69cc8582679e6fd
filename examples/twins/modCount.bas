Attribute VB_Name = "modCount"
' modCount - the count both forms show
Option Explicit

Public Clicks As Long

Public Sub Bump()
    Clicks = Clicks + 1
    ShowCount
End Sub

Private Sub ShowCount()
    Debug.Print "clicks: " & Clicks
End Sub
