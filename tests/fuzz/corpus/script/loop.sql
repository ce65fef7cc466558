declare @i int
set @i = 0
while @i < 3 begin
 set @i = @i + 1
 print @i
end
